/*
 * Shows and edits one paired device, looked up in the hub by its id. The constructor builds all
 * the widgets once; `refresh` then fills them or swaps them for the removed notice, and runs again
 * on each change of the devices or the receive settings. Edits go straight to the hub, and the
 * page shows the outcome through that same refresh. The name field stands apart: it is filled when
 * the page is shown and saved on Return or when the page is hidden.
 */
#include "ui/devices/DevicePage.hpp"

#include <QHideEvent>
#include <QShowEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/VeltoCore.hpp"
#include "ui/devices/DeviceGlyph.hpp"
#include "ui/devices/DeviceListRow.hpp"
#include "ui/devices/DeviceListWatch.hpp"
#include "ui/design/SymbolTile.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/controls/VeConfirmSheet.hpp"
#include "ui/design/controls/VeGroup.hpp"
#include "ui/design/controls/VeLinkRow.hpp"
#include "ui/design/controls/VeRow.hpp"
#include "ui/design/controls/VeSegmentedRow.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeTextField.hpp"
#include "ui/design/controls/VeToggleRow.hpp"

namespace velto {

// Folds the optional override into three choices, so that "no override" can be a segment of its
// own. `overrideOf` is the inverse: no value gives `followDefault`, and `followDefault` gives no
// value back.
DevicePage::Policy DevicePage::policyOf(const std::optional<KnownPolicy>& override) {
  if (!override) return Policy::followDefault;
  return *override == KnownPolicy::autoAccept ? Policy::autoAccept : Policy::ask;
}

std::optional<KnownPolicy> DevicePage::overrideOf(Policy policy) {
  switch (policy) {
    case Policy::followDefault: return std::nullopt;
    case Policy::autoAccept: return KnownPolicy::autoAccept;
    case Policy::ask: return KnownPolicy::ask;
  }
  // Reached only with a number outside the enum, which the cast from the segment's integer would
  // let through; it then counts as no override.
  return std::nullopt;
}

DevicePage::DevicePage(VeltoCore& core, std::string deviceID, std::function<void()> onClose, QWidget* parent)
    : VeScreen(parent), core_(core), deviceID_(std::move(deviceID)), onClose_(std::move(onClose)) {
  header_ = new QWidget;
  auto* header = new QVBoxLayout(header_);
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(10);
  glyph_ = new SymbolTile(88, 44, ColorToken::veSurface, 36, header_);
  title_ = new VeText({}, textFont(TextStyle::title2, QFont::Bold), ColorToken::veInk, header_);
  title_->setMaxLines(0);
  title_->setAlignment(Qt::AlignHCenter);
  title_->setHeading(true);
  status_ = new VeText({}, textFont(TextStyle::subheadline), ColorToken::veMuted, header_);
  status_->setAlignment(Qt::AlignHCenter);
  header->addWidget(glyph_, 0, Qt::AlignHCenter);
  header->addWidget(title_);
  header->addWidget(status_);
  addView(header_);

  settings_ = new VeGroup(std::nullopt, std::nullopt, {}, std::nullopt, false, 12, 0);
  name_ = new VeTextField(QStringLiteral("Name"), ColorToken::veMuted);
  settings_->addRow(new VeRow(QStringLiteral("Name"), ColorToken::veInk, true, name_));
  connect(name_, &QLineEdit::returnPressed, this, [this] { core_.rename(deviceID_, name_->text().toStdString()); });
  policy_ = new VeSegmentedRow(QStringLiteral("Files from it"),
                               {{QStringLiteral("Default"), int(Policy::followDefault)},
                                {QStringLiteral("Save"), int(Policy::autoAccept)},
                                {QStringLiteral("Ask"), int(Policy::ask)}},
                               int(Policy::followDefault), false);
  // The segments carry the enum as an integer, so the value is cast back before it is turned into
  // an override: "Default" arrives as 0 and clears the device's own policy.
  connect(policy_->segmented(), &VeSegmented::selectionChanged, this,
          [this](const QVariant& value) { core_.setPolicy(deviceID_, overrideOf(Policy(value.toInt()))); });
  settings_->addRow(policy_);
  clipboard_ = new VeToggleRow(QStringLiteral("Share clipboard"), true, false);
  connect(clipboard_, &VeToggleRow::toggled, this, [this](bool on) { core_.setSharesClipboard(deviceID_, on); });
  settings_->addRow(clipboard_);
  addView(settings_);

  actions_ = new VeGroup(std::nullopt, std::nullopt, {}, std::nullopt, false, 12, 0);
  block_ = new VeLinkRow(QStringLiteral("Block"), std::nullopt, ColorToken::veInk, true, false);
  connect(block_, &QAbstractButton::clicked, this, [this] {
    // Toggles from the state last read by `refresh`, the same one the row's label was set from, so
    // the click does what the label says. With the device gone there is nothing to toggle.
    if (device_) core_.setBlocked(deviceID_, !device_->blocked);
  });
  remove_ = new VeLinkRow(QStringLiteral("Remove device"), std::nullopt, ColorToken::systemRed, false, false);
  connect(remove_, &QAbstractButton::clicked, this, [this] { confirmRemoval(); });
  actions_->addRow(block_);
  actions_->addRow(remove_);
  addView(actions_);

  removed_ = new VeText(QStringLiteral("This device was removed."), VeMetrics::rowFont(), ColorToken::veMuted);
  addView(removed_);

  // Has to follow the building of all the widgets, since `refresh` touches each part of the page.
  // The subscriptions come after it for the same reason.
  refresh();
  watch_ = std::make_unique<DeviceListWatch>(core, nullptr, [this] { refresh(); });
  // The device watch doesn't cover the receive settings, yet the clipboard row depends on
  // `clipboardSync`; without this subscription the row would stay as it was until the next device
  // change.
  receiveSettings_ = core.settings().subscribe([this](const ReceiveSettings&) { refresh(); });
}

DevicePage::~DevicePage() = default;

void DevicePage::refresh() {
  // Read anew each time, so `device_` is empty as soon as a refresh finds the device removed, and
  // the handlers that test it then do nothing.
  device_ = core_.knownDevice(deviceID_);
  const bool known = device_.has_value();
  header_->setVisible(known);
  settings_->setVisible(known);
  actions_->setVisible(known);
  removed_->setVisible(!known);
  if (!known) {
    // A question about removing a device that is already gone has no object left, so the open
    // sheet is withdrawn.
    if (confirmation_) confirmation_->cancel();
    return;
  }
  const DeviceStatus status = DeviceStatus::of(*device_, core_.isNearby(deviceID_));
  glyph_->setSymbol(platformSymbol(device_->platform));
  title_->setText(QString::fromStdString(device_->displayName()));
  status_->setText(status.text);
  status_->setColor(status.color);
  // The clipboard row shows only while the general clipboard sync is on. The policy row above it
  // gets its divider by the same flag, so no line is left under the last visible row.
  const bool sync = core_.settings().get().clipboardSync;
  policy_->segmented()->setSelection(int(policyOf(device_->policyOverride)));
  policy_->setDivider(sync);
  clipboard_->setOn(device_->sharesClipboard());
  clipboard_->setVisible(sync);
  block_->setText(device_->blocked ? QStringLiteral("Unblock") : QStringLiteral("Block"));
  block_->setAccessibleName(block_->text());
}

void DevicePage::showEvent(QShowEvent* event) {
  VeScreen::showEvent(event);
  // Spontaneous events come from the window system, as when a minimized window is restored.
  // Refilling the field then would wipe a name still being typed. `refresh` leaves the field alone
  // for the same effect: a device change in the middle of typing doesn't replace the text.
  if (event->spontaneous()) return;
  const std::optional<KnownDevice> device = core_.knownDevice(deviceID_);
  name_->setText(device ? QString::fromStdString(device->displayName()) : QString());
}

void DevicePage::hideEvent(QHideEvent* event) {
  VeScreen::hideEvent(event);
  // Minimizing the window isn't leaving the page, so it neither closes the confirmation nor saves
  // the name.
  if (event->spontaneous()) return;
  if (confirmation_) confirmation_->cancel();
  // Only an edit is saved: the name shown unchanged would otherwise become the device's own
  // name here, and a later new name on the device itself would no longer show.
  const std::string typed = name_->text().toStdString();
  // Compared with the hub's present record, not with `device_`. With "Laptop" on record, "Laptop"
  // in the field saves nothing and "Desk" renames. A device removed in the meantime has no record,
  // so nothing is saved for it.
  if (const auto device = core_.knownDevice(deviceID_); device && typed != device->displayName())
    core_.rename(deviceID_, typed);
}

void DevicePage::confirmRemoval() {
  // One sheet at a time: `confirmation_` stays set until the sheet reports that it has finished.
  if (!device_ || confirmation_) return;
  const KnownDevice device = *device_;
  // Asked in the settings window itself, in the design's own sheet.
  confirmation_ = new VeConfirmSheet(this,
                                     QStringLiteral("Remove ") + QString::fromStdString(device.displayName()) +
                                         QStringLiteral("?"),
                                     QStringLiteral("You'll need to add it again to send without asking."),
                                     QStringLiteral("Remove"));
  // Removes the record as last refreshed, which may have changed while the sheet was open; the
  // copy taken when it opened serves only if `device_` has become empty.
  connect(confirmation_, &VeConfirmSheet::confirmed, this, [this, device] {
    core_.remove(device_.value_or(device));
    if (onClose_) onClose_();
  });
  // Clears the pointer however the sheet ended, so that later calls don't reach a finished sheet
  // and the question can be asked again.
  connect(confirmation_, &VeConfirmSheet::finished, this, [this] { confirmation_ = nullptr; });
  confirmation_->open();
}

}  // namespace velto
