#include "app/shelf/ShelfContent.hpp"

#include "app/shelf/DropShelfController.hpp"
#include "app/shelf/DropShelfView.hpp"
#include "app/MacModel.hpp"

namespace velto {

QWidget* makeShelfContent(DropShelfController& shelf, bool composited) {
  // The panel is made at the first opening, once the application model is there; its sends
  // give the rows their progress.
  return new DropShelfView(shelf, shelf.model() ? &shelf.model()->sender() : nullptr, composited);
}

void setShelfContentComposited(QWidget& content, bool composited) {
  if (auto* view = qobject_cast<DropShelfView*>(&content)) view->setComposited(composited);
}

}  // namespace velto
