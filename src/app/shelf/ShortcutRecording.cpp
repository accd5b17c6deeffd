/*
 * Follows the held modifier keys through one try: modifiers() keeps the largest set until all keys
 * are up, then returns a pair or sets a message and waits for the next try.
 */
#include "app/shelf/ShortcutRecording.hpp"

#include "kit/ShelfShortcut.hpp"

namespace velto {

QString ShortcutRecording::instruction() {
  return QStringLiteral("Hold two of Ctrl, Alt, Shift or Super, then let go. Esc cancels.");
}
QString ShortcutRecording::letterMessage() {
  return QStringLiteral("Use two modifier keys. Letter keys would type while you drag.");
}
QString ShortcutRecording::oneKeyMessage() { return QStringLiteral("Hold two keys at the same time."); }
QString ShortcutRecording::tooManyMessage() { return QStringLiteral("Just two keys, please."); }

void ShortcutRecording::start() {
  recording_ = true;
  live_ = peak_ = 0;
  message_ = instruction();
}

void ShortcutRecording::stop() {
  recording_ = false;
  live_ = peak_ = 0;
  // Recognises the instruction by its opening words, so this prefix and instruction() must change
  // together.
  if (message_ && message_->startsWith(QStringLiteral("Hold two of"))) message_.reset();
}

void ShortcutRecording::key(bool escape) {
  if (!recording_) return;
  if (escape) {
    stop();
    return;
  }
  message_ = letterMessage();
}

std::optional<std::uint32_t> ShortcutRecording::modifiers(std::uint32_t held) {
  if (!recording_) return std::nullopt;
  const std::uint32_t keys = held & ShelfShortcut::mask;
  live_ = keys;
  // Among sets of one size the first one reached wins.
  if (ShelfShortcut::count(keys) > ShelfShortcut::count(peak_)) peak_ = keys;
  // Pressing Ctrl, adding Alt and lifting them in turn gives 1, 2, 1 and 0 keys; just the last
  // call gets past here, with the pair still in peak_.
  if (ShelfShortcut::count(keys) > 0 || ShelfShortcut::count(peak_) == 0) return std::nullopt;

  const std::uint32_t chosen = peak_;
  switch (ShelfShortcut::count(chosen)) {
    case 2:
      // Zeroes peak_ too, so the pair had to be copied to chosen first.
      stop();
      message_.reset();
      return chosen;
    case 1: message_ = oneKeyMessage(); break;
    default: message_ = tooManyMessage(); break;
  }
  peak_ = 0;
  return std::nullopt;
}

}  // namespace velto
