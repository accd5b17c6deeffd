#pragma once

#include <QMenu>

namespace velto {

// A menu in the design's look: the body font, the surface colour with a hairline border and
// rounded corners, a soft accent behind the hovered item, and no icon column (the items carry
// no icons). The corners are cut with a mask, so they stay clean without a compositor.
class VeMenu : public QMenu {
  Q_OBJECT
 public:
  explicit VeMenu(QWidget* parent = nullptr);

  static constexpr int cornerRadius = 8;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace velto
