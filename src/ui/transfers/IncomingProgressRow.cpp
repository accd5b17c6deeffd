/*
 * Shows one transfer as a title, a bar and a caption, and offers the same facts to assistive
 * technology as a single progress bar. The row starts empty and keeps no link to a transfer, so
 * setTransfer() has to be called for each new state to be shown.
 */
#include "ui/transfers/IncomingProgressRow.hpp"

#include <QVBoxLayout>

#include "ui/design/Accessibility.hpp"
#include "ui/design/Formatting.hpp"
#include "ui/design/GradientProgressBar.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/controls/VeText.hpp"

namespace velto {

IncomingProgressRow::IncomingProgressRow(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  title_ = new VeText({}, textFont(TextStyle::subheadline, QFont::Medium), ColorToken::veInk, this);
  bar_ = new GradientProgressBar(this);
  caption_ = new VeText({}, textFont(TextStyle::caption), ColorToken::veMuted, this);
  layout->addWidget(title_);
  layout->addWidget(bar_);
  layout->addWidget(caption_);
  // The row speaks as one element; its parts stay quiet.
  for (QWidget* part : {static_cast<QWidget*>(title_), static_cast<QWidget*>(bar_), static_cast<QWidget*>(caption_)}) {
    hideFromAccessibility(part);
  }
  setAccessibleRole(this, QAccessible::ProgressBar);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString IncomingProgressRow::title(const QString& senderName) { return QStringLiteral("Receiving from ") + senderName; }

QString IncomingProgressRow::caption(double fraction, std::int64_t total) {
  return QString::number(percentOf(fraction)) + QStringLiteral("% of ") + formatFileSize(total);
}

void IncomingProgressRow::setTransfer(const IncomingTransfer& transfer) {
  // Reads the name, total and fraction at this moment; later progress in `transfer` needs another
  // call.
  setTransfer(QString::fromStdString(transfer.senderName), transfer.total, transfer.fraction());
}

void IncomingProgressRow::setTransfer(const QString& senderName, std::int64_t total, double fraction) {
  title_->setText(title(senderName));
  bar_->setValue(fraction);
  caption_->setText(caption(fraction, total));
  // Built from the two labels, so it must come after they are set. A sender called "Desk" at 42%
  // of 1.5 MB reads "Receiving from Desk, 42% of 1.5 MB".
  setAccessibleName(title_->text() + QStringLiteral(", ") + caption_->text());
  // Uses the same percentOf() as the caption, so the spoken and the visible percent agree.
  setAccessibleValue(this, QString::number(percentOf(fraction)) + QStringLiteral(" percent"));
}

}  // namespace velto
