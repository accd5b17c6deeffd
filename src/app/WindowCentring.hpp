#pragma once

class QWidget;

namespace velto {

// Places a window the application opens on its own (the welcome, Settings, Recent) in the
// middle of the available area of the screen the pointer is on, else of the primary screen,
// so that each of them opens where the others do. Its size must be set first.
void centreOnScreen(QWidget& window);

}  // namespace velto
