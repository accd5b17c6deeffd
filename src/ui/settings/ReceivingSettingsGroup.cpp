/*
 * Maps three controls to fields of the core's receive settings, in both directions. A user's
 * change copies the settings, edits one field and hands the copy to the core; the subscription
 * then passes stored settings to showSettings(), which sets all three controls. The core must
 * outlive the group, which keeps a reference to it.
 */
#include "ui/settings/ReceivingSettingsGroup.hpp"

#include "core/VeltoCore.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/controls/VeRow.hpp"
#include "ui/design/controls/VeSegmentedRow.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeToggleRow.hpp"

namespace velto {

ReceivingSettingsGroup::ReceivingSettingsGroup(VeltoCore& core, const QString& savedTo, QWidget* parent)
    : VeGroup(QStringLiteral("Receiving"), std::nullopt, {}, std::nullopt, false, 12, 0, parent), core_(core) {
  const ReceiveSettings& now = core.settings().get();
  // Each option carries its policy's enum value as an int. The same int comes back in
  // selectionChanged, where it is cast to the enum again, so the options and the casts must use
  // the same enum.
  known_ = new VeSegmentedRow(QStringLiteral("From my devices"),
                              {{QStringLiteral("Save"), int(KnownPolicy::autoAccept)},
                               {QStringLiteral("Ask"), int(KnownPolicy::ask)}},
                              int(now.knownPolicy), true);
  unknown_ = new VeSegmentedRow(QStringLiteral("From others"),
                                {{QStringLiteral("Ask"), int(UnknownPolicy::ask)},
                                 {QStringLiteral("Never"), int(UnknownPolicy::onlyMine)}},
                                int(now.unknownPolicy), true);
  copy_ = new VeToggleRow(QStringLiteral("Copy to clipboard"), now.copyReceivedFiles, true);
  // This text is fixed at construction; showSettings() does not touch it.
  auto* folder = new VeText(savedTo, VeMetrics::rowFont(), ColorToken::veMuted);
  addRow(known_);
  addRow(unknown_);
  addRow(copy_);
  addRow(new VeRow(QStringLiteral("Saved to"), ColorToken::veInk, false, folder));

  // The core stores a changed value and ignores an equal one.
  const auto change = [this](auto edit) {
    ReceiveSettings settings = core_.settings().get();
    edit(settings);
    core_.setSettings(std::move(settings));
  };
  // The handlers capture `change` by value because the local lambda is gone once the constructor
  // returns.
  connect(known_->segmented(), &VeSegmented::selectionChanged, this, [change](const QVariant& value) {
    change([&](ReceiveSettings& settings) { settings.knownPolicy = KnownPolicy(value.toInt()); });
  });
  connect(unknown_->segmented(), &VeSegmented::selectionChanged, this, [change](const QVariant& value) {
    change([&](ReceiveSettings& settings) { settings.unknownPolicy = UnknownPolicy(value.toInt()); });
  });
  connect(copy_, &VeToggleRow::toggled, this,
          [change](bool on) { change([&](ReceiveSettings& settings) { settings.copyReceivedFiles = on; }); });
  settings_ = core.settings().subscribe([this](const ReceiveSettings& settings) { showSettings(settings); });
}

// Sets all controls whichever field changed. Should a control report the value it was just given,
// the core ignores it as equal, which ends the round trip.
void ReceivingSettingsGroup::showSettings(const ReceiveSettings& settings) {
  known_->segmented()->setSelection(int(settings.knownPolicy));
  unknown_->segmented()->setSelection(int(settings.unknownPolicy));
  copy_->setOn(settings.copyReceivedFiles);
}

}  // namespace velto
