#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <optional>

#include "kit/ShelfShortcut.hpp"
#include "runtime/Signal.hpp"
#include "ui/onboarding/ShelfPreview.hpp"

namespace velto {

class DropShelfController;
class ShortcutRecorder;

// One of the onboarding's two answers: a round check, a title and a line under it.
class ShelfChoice : public QAbstractButton {
  Q_OBJECT
 public:
  ShelfChoice(const QString& title, const QString& detail, QWidget* parent = nullptr);

  void setSelected(bool selected);
  bool selected() const { return isChecked(); }
  QString title() const { return title_; }
  QString detail() const { return detail_; }
  void setDetail(const QString& detail);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The selection follows the shelf, not the click.
  void nextCheckState() override {}

 private:
  QString title_;
  QString detail_;
};

// The onboarding's drop-shelf step: the looping illustration, what the shelf does, "Turn it on"
// and "Not now", and once it is on the shortcut with the recorder that changes it. A choice is
// applied at once; leaving without one leaves the shelf as it was.
class DropShelfOnboardingScreen : public QWidget {
  Q_OBJECT
 public:
  explicit DropShelfOnboardingScreen(DropShelfController& shelf, QWidget* parent = nullptr,
                                     ShelfPreview::WallClock clock = {});

  // None until a choice is made while the screen shows (or the shelf was on when it appeared).
  std::optional<bool> picked() const { return picked_; }
  ShelfChoice* turnOn() const { return turnOn_; }
  ShelfChoice* notNow() const { return notNow_; }
  QWidget* shortcutBox() const { return box_; }
  ShortcutRecorder* recorder() const { return recorder_; }
  ShelfPreview* preview() const { return preview_; }
  // "Turn it on"'s line: the shortcut's keys by name.
  static QString turnOnDetail(const std::optional<ShelfShortcut>& shortcut);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void choose(bool on);
  void render();

  DropShelfController& shelf_;
  std::optional<bool> picked_;
  ShelfPreview* preview_;
  ShelfChoice* turnOn_;
  ShelfChoice* notNow_;
  QWidget* box_;
  ShortcutRecorder* recorder_;
  Subscription shortcutChanges_;
};

}  // namespace velto
