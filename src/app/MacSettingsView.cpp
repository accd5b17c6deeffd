/*
 * Builds the settings window and ties its controls to the application model. Changes go out
 * through the model or the core, and come back through subscriptions that update the login switch
 * and the clipboard group, so the controls follow changes made elsewhere too. The chosen tab is
 * stored by its tag and restored when the window is built. The closures keep references to the
 * model, which must therefore outlive the window.
 */
#include "app/MacSettingsView.hpp"

#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/MacDevicesTab.hpp"
#include "app/MacModel.hpp"
#include "core/ReceiverModel.hpp"
#include "ui/ClipboardSettingsGroup.hpp"
#include "ui/GeneralSettingsGroup.hpp"
#include "ui/ReceivingSettingsGroup.hpp"
#include "ui/Symbols.hpp"
#include "ui/VeGroup.hpp"
#include "ui/VeScreen.hpp"
#include "ui/VeToggleRow.hpp"

namespace velto {
namespace {

// The drop shelf's group; it has no settings of its own to show yet.
QWidget* makeDropShelfGroup(MacModel&) {
  return new VeGroup(QStringLiteral("Drop Shelf"), std::nullopt, {}, std::nullopt, false, 12, 0);
}

}  // namespace

const std::vector<std::string>& MacSettingsView::tags() {
  // The order must match the addTab calls in the constructor, because a tab's index is used to
  // look up its tag. A new tab needs its entry at the same position in both.
  static const std::vector<std::string> tags{"general", "clipboard", "devices", "dropShelf"};
  return tags;
}

int MacSettingsView::tabIndex(const std::optional<std::string>& stored) {
  // "devices" gives 2; a missing or unknown tag ends at all.end() and gives 0.
  const auto& all = tags();
  const auto found = stored ? std::find(all.begin(), all.end(), *stored) : all.end();
  return found == all.end() ? 0 : int(found - all.begin());
}

MacSettingsView::MacSettingsView(MacModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setWindowTitle(QStringLiteral("Velto Settings"));
  setFixedSize(520, 520);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tabs_ = new QTabWidget(this);
  tabs_->setDocumentMode(true);
  layout->addWidget(tabs_);

  auto* general = new VeScreen;
  general->addView(new ReceivingSettingsGroup(model.core(), QStringLiteral("Downloads")));
  openAtLogin_ = new VeToggleRow(QStringLiteral("Open at login"), model.launchAtLogin().get(), true);
  connect(openAtLogin_, &VeToggleRow::toggled, this, [this](bool on) {
    model_.setLaunchAtLogin(on);
    // The switch shows where the login item really is, also when the change failed.
    openAtLogin_->setOn(model_.launchAtLogin().get());
  });
  // The login item changes on the pool, after the handler above has returned. This subscription
  // moves the switch to the final state.
  subscriptions_.push_back(model.launchAtLogin().subscribe([this](bool on) { openAtLogin_->setOn(on); }));
  general->addView(new GeneralSettingsGroup(model.core(), [&model] { model.showWelcome(); }, openAtLogin_));

  auto* clipboard = new VeScreen;
  // The switches go through the model and not straight to the settings, so that turning sync on
  // can first show the permission note.
  clipboard_ = new ClipboardSettingsGroup({[&model] { return model.clipboardSync(); },
                                           [&model](bool on) { model.setClipboardSync(on); }},
                                          {[&model] { return model.clipboardPreviews(); },
                                           [&model](bool on) { model.setClipboardPreviews(on); }});
  clipboard->addView(clipboard_);

  devices_ = new MacDevicesTab(model);

  auto* dropShelf = new VeScreen;
  dropShelf->addView(makeDropShelfGroup(model));

  const auto icon = [](const char* symbol) {
    return QIcon(Symbols::pixmap(QString::fromLatin1(symbol), 32, Theme::color(ColorToken::veAccent)));
  };
  // The pages were made without a parent; addTab hands them to the tab widget, which then owns
  // them.
  tabs_->addTab(general, icon("gearshape"), QStringLiteral("General"));
  tabs_->addTab(clipboard, icon("doc.on.clipboard"), QStringLiteral("Clipboard"));
  tabs_->addTab(devices_, icon("laptopcomputer.and.iphone"), QStringLiteral("Devices"));
  tabs_->addTab(dropShelf, icon("keyboard"), QStringLiteral("Drop Shelf"));
  // Restored before the signal is connected, so that opening the window does not write the tab
  // back.
  tabs_->setCurrentIndex(tabIndex(model.services().defaults->string("velto.settingsTab")));
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    // Qt reports index -1 when no tab is left, which must not be used to look up a tag.
    if (index >= 0 && index < int(tags().size())) model_.services().defaults->setString("velto.settingsTab", tags()[index]);
  });

  // A new name is announced 0.8 s after the last change, not at every keystroke.
  subscriptions_.push_back(model.core().settings().subscribe(
      [this, name = model.core().settings().get().name](const ReceiveSettings& settings) mutable {
        clipboard_->refresh();
        // `name` is the closure's own record of the last name seen. This runs for other settings
        // as well: switching previews, for example, refreshes the group and stops here, with
        // nothing announced.
        if (settings.name == name) return;
        name = settings.name;
        model_.receiver().scheduleReadvertise();
      }));
}

}  // namespace velto
