#pragma once

class QDropEvent;

namespace velto {

// Accepts a drag entering, moving over or dropped on one of our targets as a copy, whatever the
// source proposed; refuses it when the source cannot copy. Under XDND the action a target takes
// is what the source does with the data: taking "move" (some sources propose it, and Shift held
// asks for it) makes the source delete the dragged text or even the files. Returns whether it
// was accepted.
bool acceptAsCopy(QDropEvent& event);

}  // namespace velto
