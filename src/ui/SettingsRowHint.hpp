#pragma once

#include <QWidget>

namespace velto {

class AnimationTimeline;

// A mock settings row named `title` whose value flips between "Ask" and "Allow" every 1.5 s,
// following the clock; with reduce motion it stands on "Allow" and never redraws.
class SettingsRowHint : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsRowHint(const QString& title, QWidget* parent = nullptr);

  // Whether the frame at `seconds` (since 2001) shows "Allow".
  static bool isOn(double seconds, bool still);
  bool showsAllow() const;
  AnimationTimeline& timeline() const { return *timeline_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  AnimationTimeline* timeline_;
};

}  // namespace velto
