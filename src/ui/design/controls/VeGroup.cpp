/*
 * Stacks an optional heading, a surface holding the rows and an optional footer, all built once in
 * the constructor. Rows go into a layout that belongs to the surface, so they become its children
 * and are drawn over it. `fill` decides both the size policies and who gets the spare height.
 */
#include "ui/design/controls/VeGroup.hpp"

#include <QVBoxLayout>

#include "ui/design/RoundedSurface.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeSectionLabel.hpp"
#include "ui/design/controls/VeText.hpp"

namespace velto {

VeGroup::VeGroup(std::optional<QString> title, std::optional<QString> actionTitle, std::function<void()> action,
                 std::optional<QString> footer, bool fill, int horizontalPadding, int verticalPadding, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  // Without a title no label is made, so `actionTitle` and `action` go unused and label() returns
  // null.
  if (title) {
    label_ = new VeSectionLabel(*title, std::move(actionTitle), std::move(action), this);
    layout->addWidget(label_);
  }
  surface_ = new RoundedSurface(ColorToken::veSurface, 12, this);
  content_ = new QVBoxLayout(surface_);
  content_->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
  content_->setSpacing(0);
  if (fill) {
    content_->setAlignment(Qt::AlignTop);
    surface_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  } else {
    surface_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  // Stretch 1 gives the surface the height left over by the label and footer, which have stretch
  // 0.
  layout->addWidget(surface_, fill ? 1 : 0);
  if (footer) {
    footer_ = new VeText(*footer, textFont(TextStyle::footnote), ColorToken::veMuted, this);
    footer_->setMaxLines(0);
    auto* footerBox = new QVBoxLayout;
    footerBox->setContentsMargins(4, 0, 4, 0);
    footerBox->addWidget(footer_);
    layout->addLayout(footerBox);
  }
}

void VeGroup::addRow(QWidget* row) { content_->addWidget(row); }

}  // namespace velto
