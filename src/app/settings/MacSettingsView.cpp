/*
 * Builds the settings window from a Sources value: a strip of tabs above a stack of pages, with
 * one page for each tag. sources() ties those callbacks to the application model, and the
 * constructor uses nothing but Sources, so the window can also be built without the model. Tags,
 * tabs and pages share one index, which links the stored tag, the strip and the stack. Picking a
 * tab moves the stack and stores its tag, while subscriptions bring outside changes back into the
 * controls.
 */
#include "app/settings/MacSettingsView.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/settings/MacDevicesTab.hpp"
#include "app/shelf/DropShelfSettingsGroup.hpp"
#include "app/MacModel.hpp"
#include "app/settings/SettingsTabBar.hpp"
#include "core/ReceiverModel.hpp"
#include "core/VeltoCore.hpp"
#include "platform/Folders.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/Workspace.hpp"
#include "ui/design/Formatting.hpp"
#include "ui/settings/ClipboardSettingsGroup.hpp"
#include "ui/settings/GeneralSettingsGroup.hpp"
#include "ui/settings/ReceivingSettingsGroup.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeScreen.hpp"
#include "ui/design/controls/VeToggleRow.hpp"

namespace velto {
namespace {


// The hairline between the tabs and the page.
class RuleWidget : public QWidget {
 public:
  explicit RuleWidget(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::color(ColorToken::veLine));
  }
};

}  // namespace

const std::vector<std::string>& MacSettingsView::tags() {
  // The order must match the add() calls in the constructor, because an index into this list is
  // also the index of the tab and of the page.
  static const std::vector<std::string> tags{"general", "clipboard", "devices", "dropShelf"};
  return tags;
}

int MacSettingsView::tabIndex(const std::optional<std::string>& stored) {
  const auto& all = tags();
  // A missing value takes the same way as an unknown tag: both end at all.end() and give 0.
  // "devices" gives 2.
  const auto found = stored ? std::find(all.begin(), all.end(), *stored) : all.end();
  return found == all.end() ? 0 : int(found - all.begin());
}

MacSettingsView::Sources MacSettingsView::sources(MacModel& model) {
  // The values are positional and must follow the order of the fields in Sources. The lambdas keep
  // a reference to the model, so it has to outlive the window. The stored tab and the folder text
  // are read once, here; a later change of either does not reach an open window.
  return Sources{model.core(),
                 model.services().defaults->string("velto.settingsTab"),
                 [&model](const std::string& tag) { model.storeSettingsTab(tag); },
                 model.launchAtLogin(),
                 [&model](bool on) { model.setLaunchAtLogin(on); },
                 {[&model] { return model.clipboardSync(); }, [&model](bool on) { model.setClipboardSync(on); }},
                 {[&model] { return model.clipboardPreviews(); }, [&model](bool on) { model.setClipboardPreviews(on); }},
                 [&model] { model.showWelcome(); },
                 [&model] { model.showNearby(); },
                 [&model] { model.receiver().scheduleReadvertise(); },
                 [&model]() -> QWidget* { return new DropShelfSettingsGroup(model.dropShelf()); },
                 formatFolder(model.services().workspace.downloads(), Folders::home()),
                 model.browseWhileVisible()};
}

// The parameter is moved from by the time the body runs, so everything below reads sources_.
MacSettingsView::MacSettingsView(Sources sources, QWidget* parent) : QWidget(parent), sources_(std::move(sources)) {
  setWindowTitle(QStringLiteral("Velto Settings"));
  setFixedSize(windowSize);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  tabs_ = new SettingsTabBar(this);
  pages_ = new QStackedWidget(this);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(0, 4, 0, 4);
  bar->addStretch(1);
  bar->addWidget(tabs_);
  bar->addStretch(1);
  layout->addLayout(bar);
  auto* rule = new RuleWidget(this);
  layout->addWidget(rule);
  layout->addWidget(pages_, 1);
  VeltoCore& core = sources_.core;

  // Made without a parent: the stack takes ownership when add() puts the page in.
  auto* general = new VeScreen;
  general->addView(new ReceivingSettingsGroup(core, sources_.savedTo));
  openAtLogin_ = new VeToggleRow(QStringLiteral("Open at login"), sources_.launchAtLogin.get(), true);
  // The row only asks for the change. What it shows afterwards comes from the subscription to
  // launchAtLogin below.
  connect(openAtLogin_, &VeToggleRow::toggled, this, [this](bool on) { sources_.setLaunchAtLogin(on); });
  // The switch shows where the login item really is once the change is over, also when it failed.
  subscriptions_.push_back(sources_.launchAtLogin.subscribe([this](bool on) { openAtLogin_->setOn(on); }));
  general->addView(new GeneralSettingsGroup(core, sources_.showWelcome, openAtLogin_));

  auto* clipboard = new VeScreen;
  clipboard_ = new ClipboardSettingsGroup(sources_.clipboardSync, sources_.clipboardPreviews);
  clipboard->addView(clipboard_);

  devices_ = new MacDevicesTab(core, sources_.addDevice, sources_.browseWhileVisible);

  auto* dropShelf = new VeScreen;
  dropShelf->addView(sources_.makeDropShelfGroup());

  // Adds page and tab together, which keeps their indices equal.
  const auto add = [this](QWidget* page, const char* symbol, const char* label) {
    pages_->addWidget(page);
    tabs_->addTab(QString::fromLatin1(symbol), QString::fromUtf8(label));
  };
  add(general, "gearshape", "General");
  add(clipboard, "doc.on.clipboard", "Clipboard");
  add(devices_, "laptopcomputer.and.iphone", "Devices");
  add(dropShelf, "keyboard", "Drop Shelf");
  // The opening tab is set before currentChanged is connected, so opening the window does not
  // write the tag back. The stack therefore needs its own call here.
  const int opening = tabIndex(sources_.storedTab);
  tabs_->setCurrentIndex(opening);
  pages_->setCurrentIndex(opening);
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    // QTabBar reports -1 when no tab is current, and that must not reach tags().
    if (index < 0 || index >= int(tags().size())) return;
    pages_->setCurrentIndex(index);
    sources_.storeTab(tags()[index]);
  });

  // A new name is announced 0.8 s after the last change, not at every keystroke.
  subscriptions_.push_back(core.settings().subscribe(
      [this, name = core.settings().get().name](const ReceiveSettings& settings) mutable {
        // Runs on every change of the settings, not only for the name, so that the clipboard page
        // follows them.
        clipboard_->refresh();
        // The lambda keeps the last name it saw, so changes to other settings announce nothing.
        if (settings.name == name) return;
        name = settings.name;
        sources_.readvertise();
      }));
}

// Moving the strip emits currentChanged, so a tab brought up this way is shown and stored like one
// the user picked.
void MacSettingsView::showTab(const std::string& tag) { tabs_->setCurrentIndex(tabIndex(tag)); }

void MacSettingsView::paintEvent(QPaintEvent*) {
  // The strip of tabs stands on the pages' warm background, not on the toolkit's grey.
  QPainter(this).fillRect(rect(), Theme::color(ColorToken::veBackground));
}

}  // namespace velto
