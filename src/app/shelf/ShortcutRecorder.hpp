#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

#include "app/shelf/ShortcutRecording.hpp"
#include "kit/ShelfShortcut.hpp"
#include "runtime/Signal.hpp"

class QKeyEvent;
class QVariantAnimation;

namespace velto {

class DropShelfController;
class KeyCaps;
class VeText;

// The control that picks the drop shelf's shortcut. It shows the shortcut as key caps; a click
// starts recording, the user holds two modifier keys and lets go, and the pair becomes the
// shortcut. While it records, every key press, release and shortcut of the application is
// swallowed (nothing types into a field, no shortcut fires) and the shelf ignores its own
// shortcut; leaving the screen ends the recording.
class ShortcutRecorder : public QWidget {
  Q_OBJECT
 public:
  struct Port {
    std::function<std::optional<ShelfShortcut>()> shortcut;
    std::function<void(ShelfShortcut)> setShortcut;
    std::function<void(bool on)> setRecording;
    // The shortcut keys held now, read from the display server; none: taken from the key events.
    std::function<std::uint32_t()> heldModifiers;
  };

  explicit ShortcutRecorder(Port port, QWidget* parent = nullptr);
  // On the shelf: its shortcut, its recording flag and the keys its probe reads.
  explicit ShortcutRecorder(DropShelfController& shelf, QWidget* parent = nullptr);
  ~ShortcutRecorder() override;

  // The shortcut changed elsewhere.
  void refresh();

  bool recording() const { return recording_.recording(); }
  const ShortcutRecording& state() const { return recording_; }
  QAbstractButton* button() const { return button_; }
  // The caps shown in the control: the held keys while recording, else the shortcut.
  KeyCaps* caps() const { return caps_; }
  // "Hold two keys…" or "Click to set a shortcut" where no caps show.
  VeText* prompt() const { return prompt_; }
  VeText* messageText() const { return message_; }
  // The symbol at the control's trailing end: "record.circle" or "keyboard".
  QString symbol() const;

  static QString accessibleLabel(const std::optional<ShelfShortcut>& shortcut);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void start();
  void stop();
  // Removes the filter and tells the shelf the recording is over.
  void release();
  void handleKey(QKeyEvent* event);
  void render();

  Port port_;
  ShortcutRecording recording_;
  // The application's events pass through us, and the shelf knows keys are being recorded.
  bool filtering_ = false;
  QAbstractButton* button_;
  KeyCaps* caps_;
  VeText* prompt_;
  VeText* message_;
  QVariantAnimation* pulse_;
  Subscription shortcutChanged_;
};

}  // namespace velto
