/*
 * Settles a drag event as a copy; acceptProposedAction() would bring back the source's proposal.
 */
#include "ui/design/CopyDrop.hpp"

#include <QDropEvent>

namespace velto {

bool acceptAsCopy(QDropEvent& event) {
  if (!(event.possibleActions() & Qt::CopyAction)) {
    event.ignore();
    return false;
  }
  event.setDropAction(Qt::CopyAction);
  event.accept();
  return true;
}

}  // namespace velto
