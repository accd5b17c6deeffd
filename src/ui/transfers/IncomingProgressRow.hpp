#pragma once

#include <QWidget>

#include <cstdint>

#include "core/IncomingTransfer.hpp"

namespace velto {

class GradientProgressBar;
class VeText;

// One running incoming transfer: who sends, a progress bar and "P% of SIZE". It is one element
// for assistive technology.
class IncomingProgressRow : public QWidget {
  Q_OBJECT
 public:
  explicit IncomingProgressRow(QWidget* parent = nullptr);

  // `fraction` is the share received so far, 0 to 1.
  void setTransfer(const QString& senderName, std::int64_t total, double fraction);
  void setTransfer(const IncomingTransfer& transfer);

  static QString title(const QString& senderName);
  // The truncated percent, "% of " and the total size: "42% of 1.5 MB".
  static QString caption(double fraction, std::int64_t total);

  VeText* titleText() const { return title_; }
  GradientProgressBar* bar() const { return bar_; }
  VeText* captionText() const { return caption_; }

 private:
  VeText* title_;
  GradientProgressBar* bar_;
  VeText* caption_;
};

}  // namespace velto
