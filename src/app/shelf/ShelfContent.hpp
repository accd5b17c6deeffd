#pragma once

class QWidget;

namespace velto {

class DropShelfController;

// The card shown in the shelf's panel, made once with the panel: one drop row per listed
// device, each handing what is dropped on it to the controller and answering the drag with the
// copy action only (a source told "move" deletes what was dragged). Composited: it floats on
// a transparent margin with its shadow.
QWidget* makeShelfContent(DropShelfController& shelf, bool composited);
// Switches content made above between the two ways of drawing.
void setShelfContentComposited(QWidget& content, bool composited);

}  // namespace velto
