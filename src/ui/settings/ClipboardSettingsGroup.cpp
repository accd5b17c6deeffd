/*
 * Ties two toggle rows to getters and setters supplied by the host. A flip goes out through the
 * binding's setter, and refresh() then reads both bindings back, so the rows end up showing what
 * the host holds even if it did not take the new value.
 */
#include "ui/settings/ClipboardSettingsGroup.hpp"

#include "ui/design/controls/VeToggleRow.hpp"

namespace velto {

ClipboardSettingsGroup::ClipboardSettingsGroup(Binding sync, Binding previews, QWidget* parent)
    : VeGroup(QStringLiteral("Clipboard"), std::nullopt, {}, QStringLiteral("Passwords are never synced."), false, 12,
              0, parent),
      syncValue_(std::move(sync)),
      previewsValue_(std::move(previews)) {
  const bool on = syncValue_.get();
  sync_ = new VeToggleRow(QStringLiteral("Sync clipboard"), on, on);
  previews_ = new VeToggleRow(QStringLiteral("Show text previews"), previewsValue_.get(), false);
  addRow(sync_);
  addRow(previews_);
  previews_->setVisible(on);
  connect(sync_, &VeToggleRow::toggled, this, [this](bool value) {
    syncValue_.set(value);
    refresh();
  });
  connect(previews_, &VeToggleRow::toggled, this, [this](bool value) {
    previewsValue_.set(value);
    refresh();
  });
}

void ClipboardSettingsGroup::refresh() {
  const bool on = syncValue_.get();
  sync_->setOn(on);
  // The divider separates this row from the previews row, so both appear and disappear together.
  sync_->setDivider(on);
  previews_->setOn(previewsValue_.get());
  previews_->setVisible(on);
}

}  // namespace velto
