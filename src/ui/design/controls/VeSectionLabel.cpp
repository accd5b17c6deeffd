/*
 * Lays out one row: an upper-cased heading on the left, a stretch, and, if both optional parts are
 * given, a button on the right that runs the caller's function.
 */
#include "ui/design/controls/VeSectionLabel.hpp"

#include <QHBoxLayout>

#include "ui/design/TextStyle.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeTextButton.hpp"

namespace velto {

VeSectionLabel::VeSectionLabel(const QString& title, std::optional<QString> actionTitle, std::function<void()> action,
                               QWidget* parent)
    : QWidget(parent) {
  QFont titleFont = systemFont(11, QFont::DemiBold);
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
  // The capitals are stored, so titleText()->text() and the accessible name hold them too.
  title_ = new VeText(title.toUpper(), titleFont, ColorToken::veMuted, this);
  title_->setHeading(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 0);
  layout->addWidget(title_, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  // An empty std::function tests false, so a title without a function adds no button and
  // actionButton() stays null.
  if (actionTitle && action) {
    action_ = new VeTextButton(*actionTitle, systemFont(13, QFont::DemiBold), ColorToken::veAccent, {}, this);
    connect(action_, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    layout->addWidget(action_, 0, Qt::AlignVCenter);
  }
  setFixedHeight(32);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

}  // namespace velto
