/*
 * Shows the shelf's settings as one group that is thrown away and built again when the enabled
 * signal reports, so the footer, the switch and the row under it agree with the shelf. The switch
 * only writes to the shelf; what the click changes on screen comes back through the subscription.
 * The pointers handed out by the accessors are replaced at each rebuild, so callers should fetch
 * them again after a change.
 */
#include "app/shelf/DropShelfSettingsGroup.hpp"

#include <QVBoxLayout>

#include "app/shelf/DropShelfController.hpp"
#include "app/shelf/ShortcutRecorder.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/controls/VeGroup.hpp"
#include "ui/design/controls/VeRow.hpp"
#include "ui/design/controls/VeSwitch.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeToggleRow.hpp"

namespace velto {

DropShelfSettingsGroup::DropShelfSettingsGroup(DropShelfController& shelf, QWidget* parent)
    : QWidget(parent), shelf_(shelf), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  rebuild();
  enabled_ = shelf_.enabled().subscribe([this](bool) { rebuild(); });
}

DropShelfSettingsGroup::~DropShelfSettingsGroup() = default;

std::optional<QString> DropShelfSettingsGroup::footerText(bool on, bool available) {
  // Where the shelf cannot run, the note under the switch says why; nothing more to explain.
  if (!available) return std::nullopt;
  if (!on)
    return QStringLiteral(
        "Turn it on, then drag a file and hold Ctrl+Alt: your devices show beside the pointer. You can choose other "
        "keys once it's on.");
  return QStringLiteral(
      "Drag a file and hold the shortcut (Ctrl+Alt unless you change it). To change it, click the shortcut and hold "
      "two other keys.");
}

void DropShelfSettingsGroup::rebuild() {
  if (group_) {
    // The switch that changed the setting may still be in its click: the old group goes later.
    group_->hide();
    group_->deleteLater();
  }
  // These three belonged to the old group. The branches below set the note, or the recorder with
  // its row, or neither, so a stale pointer would otherwise outlive its widget.
  shortcutRow_ = nullptr;
  recorder_ = nullptr;
  note_ = nullptr;
  const bool on = shelf_.enabled().get();
  group_ = new VeGroup(QStringLiteral("Drop shelf"), std::nullopt, {}, footerText(on, shelf_.available()), false, 12, 0,
                       this);
  // The last argument is true exactly when a second row follows: the note where the shelf is
  // unavailable, the recorder where it is on.
  toggle_ = new VeToggleRow(QStringLiteral("Show devices while dragging"), on, on || !shelf_.available());
  connect(toggle_, &VeToggleRow::toggled, this, [this](bool value) { shelf_.setEnabled(value); });
  group_->addRow(toggle_);
  if (!shelf_.available()) {
    toggle_->toggle()->setEnabled(false);
    note_ = new VeText(QString::fromUtf8(DropShelfController::unavailableNote), textFont(TextStyle::footnote),
                       ColorToken::veMuted);
    note_->setMaxLines(0);
    auto* noteBox = new QWidget;
    auto* noteLayout = new QVBoxLayout(noteBox);
    noteLayout->setContentsMargins(0, 8, 0, 10);
    noteLayout->addWidget(note_);
    group_->addRow(noteBox);
  } else if (on) {
    recorder_ = new ShortcutRecorder(shelf_);
    shortcutRow_ = new VeRow(QStringLiteral("Shortcut"), ColorToken::veInk, false, recorder_);
    shortcutRow_->setContentsMargins(0, 6, 0, 6);
    group_->addRow(shortcutRow_);
  }
  // Until the event loop deletes it, the old group is still in this layout, but a hidden widget
  // takes no space there.
  layout_->addWidget(group_);
  updateGeometry();
}

}  // namespace velto
