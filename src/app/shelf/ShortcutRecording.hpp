#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace velto {

// What the shortcut recorder makes of the keys it is given, as plain values: the keys held now,
// the largest set held since the last evaluation, and the line shown under the control. Once
// every key is let go the largest set decides: two keys become the shortcut, one or three ask
// again. Flags are the shortcut's bits (ShelfShortcut); other bits never count.
class ShortcutRecording {
 public:
  static QString instruction();
  static QString letterMessage();
  static QString oneKeyMessage();
  static QString tooManyMessage();

  bool recording() const { return recording_; }
  std::uint32_t live() const { return live_; }
  std::uint32_t peak() const { return peak_; }
  const std::optional<QString>& message() const { return message_; }

  void start();
  // Ends the recording; the instruction goes, a message of a wrong try stays.
  void stop();
  // A key that is not a modifier: Escape stops, any other shows why it does not count.
  void key(bool escape);
  // The keys held after a modifier changed. Returns the new shortcut when two keys were held
  // and are now let go; the recording then has stopped.
  std::optional<std::uint32_t> modifiers(std::uint32_t held);

 private:
  bool recording_ = false;
  std::uint32_t live_ = 0;
  std::uint32_t peak_ = 0;
  std::optional<QString> message_;
};

}  // namespace velto
