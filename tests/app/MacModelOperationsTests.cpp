// The operations the screens call on the application model, over a real hub and a peer's
// receiver, with the desktop's services faked.
#include "CoreFixture.hpp"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <fstream>

#include "DesktopFakes.hpp"
#include "PrivateBus.hpp"
#include "RecordingWindows.hpp"
#include "app/MacModel.hpp"
#include "app/windows/MacRecentListView.hpp"
#include "app/windows/MacShellWindows.hpp"
#include "app/windows/RecentRows.hpp"
#include "ui/transfers/RecentLine.hpp"
#include "ui/design/controls/VeText.hpp"
#include "app/ShellWindows.hpp"
#include "core/ReceiverModel.hpp"
#include "core/SendController.hpp"
#include "platform/qt/Notifier.hpp"

namespace velto::testing {
namespace {

// Joins the core of CoreFixture with the faked desktop services and builds a fresh model for each
// test. The recording windows note the calls that the model makes on them, in order. `file` really
// exists on disk, because staging leaves out paths that it cannot find.
class MacModelOperationsTest : public CoreFixture, public DesktopFakes {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    model = std::make_unique<MacModel>(*core, services(notifier, std::make_shared<UserDefaults>(root() / "standard.json")));
    model->setWindows(&windows);
    file = root() / "report.txt";
    std::ofstream(file) << "numbers";
  }
  // The model was built on the core, so it is destroyed before the base tears down.
  void TearDown() override {
    model.reset();
    CoreFixture::TearDown();
  }

  void copyText(const QString& text) {
    auto mime = std::make_unique<QMimeData>();
    mime->setText(text);
    clipboard.simulateCopy(std::move(mime));
  }
  // In view of the browser, so that sends find it at once.
  void reachable(const TestReceiver& receiver) {
    advertise(receiver);
    nearby(receiver);
  }
  std::optional<std::string> notice() const { return model->receiver().notice().get(); }
  // Runs the main executor until the send to this device is done; false if runUntil gives up
  // first, so callers can assert on it.
  bool reachesDone(const std::string& id) {
    return main.runUntil([&] { return model->sender().state(id).kind == SendState::Kind::done; });
  }

  // The notifier's initializer connects to the bus, so the bus has to be declared first.
  PrivateBus bus;
  Notifier notifier{bus.connect()};
  RecordingWindows windows;
  std::unique_ptr<MacModel> model;
  std::filesystem::path file;
};

TEST_F(MacModelOperationsTest, StagingReplacesWhatWasStagedAndAnEmptyClipboardSaysSo) {
  // The missing path is dropped and the existing one staged: one bad path does not refuse the
  // others.
  model->stage({file, root() / "missing.txt"});
  EXPECT_EQ(model->staged.get(), std::vector{OutgoingItem::makeFile(file)});

  model->stageClipboard();
  EXPECT_EQ(notice(), "The clipboard is empty.");
  EXPECT_EQ(model->staged.get(), std::vector{OutgoingItem::makeFile(file)}) << "an empty clipboard stages nothing";

  // Loaded on the pool: staged once that is done.
  copyText(QStringLiteral(" https://example.com/a\n"));
  model->stageClipboard();
  // The link replaces the staged file, without the space and the newline around it.
  EXPECT_TRUE(main.runUntil([&] { return model->staged.get() == std::vector{OutgoingItem::makeURL("https://example.com/a")}; }));

  auto image = std::make_unique<QMimeData>();
  QImage picture(3, 3, QImage::Format_RGB32);
  picture.fill(Qt::green);
  image->setImageData(picture);
  clipboard.simulateCopy(std::move(image));
  model->stageClipboard();
  // The link stays staged until the picture has been saved, so the wait is for the first item to
  // become a file. at(0) would throw if the list were empty in between.
  ASSERT_TRUE(main.runUntil([&] { return model->staged.get().at(0).file() != nullptr; }));
  ASSERT_EQ(model->staged.get().size(), 1u);
  const OutgoingItem::File* pasted = model->staged.get()[0].file();
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->name, "Pasted image.png");
  // A pasted picture has no file of its own, so it is written to a cache folder under the test's
  // home.
  EXPECT_TRUE(pasted->path.string().starts_with((home() / ".cache" / "velto" / "VeltoOutgoing").string()))
      << pasted->path;
}

TEST_F(MacModelOperationsTest, SendingTheClipboardLeavesTheStagedItemsAlone) {
  TestReceiver pixel("Pixel");
  pairWith(pixel);
  reachable(pixel);
  model->stage({file});
  model->sendClipboard(pixel.identity.id, "Pixel");
  EXPECT_EQ(notice(), "The clipboard is empty.");
  // The staged file must not be sent in place of the empty clipboard.
  EXPECT_EQ(model->sender().state(pixel.identity.id), SendState::idle()) << "nothing to send";

  copyText(QStringLiteral("hello"));
  model->sendClipboard(pixel.identity.id, "Pixel");
  ASSERT_TRUE(reachesDone(pixel.identity.id));
  EXPECT_EQ(model->staged.get(), std::vector{OutgoingItem::makeFile(file)});
}

TEST_F(MacModelOperationsTest, ChoosingFilesStagesThemSendsToTheTargetAndOpensTheSendPanel) {
  TestReceiver pixel("Pixel");
  pairWith(pixel);
  reachable(pixel);

  // Cancelled: nothing changes, and the popover stays closed.
  model->chooseFiles(std::nullopt);
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"activate", "close popover"}));
  // No answer was queued, which the fake picker treats as a cancel. It still keeps the request,
  // whose texts are those used when no target is given.
  ASSERT_EQ(filePicker.requests.size(), 1u);
  EXPECT_EQ(filePicker.requests[0].acceptLabel, QStringLiteral("Choose"));
  EXPECT_EQ(filePicker.requests[0].message, QStringLiteral("Choose files to send"));
  EXPECT_TRUE(model->staged.get().empty());
  EXPECT_FALSE(model->showingSend.get());

  windows.calls.clear();
  filePicker.answers.push_back(std::vector{file});
  model->chooseFiles(MacModel::SendTarget{pixel.identity.id, "Pixel"});
  // With a target the button says Send and the message names the device, because choosing starts
  // the send at once.
  EXPECT_EQ(filePicker.requests[1].acceptLabel, QStringLiteral("Send"));
  EXPECT_EQ(filePicker.requests[1].message, QStringLiteral("Choose files to send to Pixel"));
  EXPECT_EQ(model->staged.get(), std::vector{OutgoingItem::makeFile(file)});
  EXPECT_TRUE(model->showingSend.get());
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"activate", "close popover", "panel with focus"}));
  // The test has not run the main executor since the choice, so the send has begun and cannot be
  // done yet. The second choice below relies on that.
  EXPECT_TRUE(model->sender().state(pixel.identity.id).isBusy());

  // The device is still sending: the files are staged, and no second send starts.
  const auto other = root() / "other.txt";
  std::ofstream(other) << "x";
  filePicker.answers.push_back(std::vector{other});
  int sends = 0;
  // Set while the first send is under way, so that one is counted when it ends; a second send
  // would make it 2.
  model->sender().onSent = [&](const SentRecord&) { ++sends; };
  model->chooseFiles(MacModel::SendTarget{pixel.identity.id, "Pixel"});
  EXPECT_EQ(model->staged.get(), std::vector{OutgoingItem::makeFile(other)});
  ASSERT_TRUE(reachesDone(pixel.identity.id));
  // Runs what is still queued, so that a second send started by mistake would show in the count.
  main.runUntilIdle();
  EXPECT_EQ(sends, 1);
}

TEST_F(MacModelOperationsTest, TheSwitchesChangeTheReceiveSettings) {
  model->setReceiving(false);
  EXPECT_FALSE(core->settings().get().receiving);
  EXPECT_FALSE(model->receiving());

  // Starts from a paused clipboard, since turning the sync on must also lift the pause.
  ReceiveSettings paused = core->settings().get();
  paused.clipboardPaused = true;
  core->setSettings(paused);
  // The second call finds the sync on and not paused; it must set the same state again, not toggle
  // it.
  for (int time = 0; time < 2; ++time) {
    model->setClipboardSync(true);
    EXPECT_TRUE(core->settings().get().clipboardSync);
    EXPECT_FALSE(core->settings().get().clipboardPaused);
  }
  model->setClipboardPreviews(true);
  EXPECT_TRUE(model->clipboardPreviews());
}

TEST_F(MacModelOperationsTest, AFailedLoginItemChangeIsToldAndTheSwitchShowsTheRealState) {
  // Written on the pool: the switch follows once the change has been made.
  model->setLaunchAtLogin(true);
  EXPECT_TRUE(main.runUntil([&] { return model->launchAtLogin().get(); }));
  // From here a change to the login item fails, so switching off must leave the switch on, as the
  // item still is.
  loginItem.failure = "Permission denied";
  model->setLaunchAtLogin(false);
  EXPECT_TRUE(main.runUntil([&] { return notice().has_value(); }));
  EXPECT_EQ(notice(), "Couldn't change Open at Login: Permission denied");
  EXPECT_TRUE(model->launchAtLogin().get());
}

TEST_F(MacModelOperationsTest, TheRecentWindowIsMadeOnceAndFollowsTheRecentItems) {
  model->showRecent();
  // The Recent window is a real widget, not a recorded call, so the test looks for it by title
  // among Qt's top-level widgets.
  QWidget* shown = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowTitle() == QStringLiteral("Recent") && top->isVisible()) shown = top;
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(windows.calls, std::vector<std::string>{"close popover"});
  // Moved away from where it first opened: a window made afresh or placed again would fail the
  // geometry check below.
  shown->move(shown->pos() + QPoint(40, 10));
  const QRect left = shown->geometry();
  shown->close();
  model->showRecent();
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(shown->geometry(), left);

  model->receiver().recordSent(SentRecord{"Pixel", {OutgoingItem::makeText("hi")}});
  // The window was already open when the item was recorded, so the row shows that the list follows
  // the model. The cast is unchecked and relies on the window titled Recent being a RecentWindow.
  auto* list = static_cast<RecentWindow*>(shown)->list();
  ASSERT_EQ(list->rows().lines().size(), 1u);
}

// The Recent window's rows tell their time as of each time it comes forward, also when the
// list has not changed since it last showed.
TEST_F(MacModelOperationsTest, TheRecentWindowTellsTheTimeAsOfEachShowing) {
  RecentItem item = RecentItem::make(RecentItem::Direction::received, RecentItem::Kind::text, "hello", "Pixel");
  item.date = Date::fromSystemClock(main.clock.date());
  model->receiver().addRecent(std::move(item));
  RecentWindow* window = nullptr;
  // Closes the window if there is one, moves the clock on, shows the window again and returns the
  // meta line of its single row. The fallback strings make a failed comparison say what was
  // missing.
  const auto metaOnShowing = [&](std::chrono::seconds later) -> QString {
    if (window) window->close();
    main.advance(later);
    model->showRecent();
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* recent = qobject_cast<RecentWindow*>(top)) window = recent;
    }
    if (!window) return QStringLiteral("no window");
    const auto& lines = window->list()->rows().lines();
    return lines.size() == 1 ? lines[0]->metaText()->text() : QStringLiteral("no row");
  };
  EXPECT_EQ(metaOnShowing(std::chrono::seconds(47)), QStringLiteral("From Pixel · 47 seconds ago"));
  // 47 + 43 = 90 seconds since the item came, told in whole minutes as 1.
  EXPECT_EQ(metaOnShowing(std::chrono::seconds(43)), QStringLiteral("From Pixel · 1 minute ago"));
}

// At the program's end the windows go before the model, which may still be asked to show
// something (a prompt withdrawn while the receiver stops).
TEST_F(MacModelOperationsTest, WindowsThatWentBeforeTheModelAreNotCalled) {
  // Kept only to compare addresses; it is not dereferenced after the object is gone.
  const void* goneWindows = nullptr;
  {
    RecordingWindows shortLived;
    model->setWindows(&shortLived);
    goneWindows = &shortLived;
    EXPECT_EQ(static_cast<const void*>(&model->windows()), goneWindows);
  }
  // windows() returns a reference even now, so it has to refer to some other object, on which the
  // call below can run.
  EXPECT_NE(static_cast<const void*>(&model->windows()), goneWindows);
  model->windows().hidePanelIfEmpty();
}

TEST_F(MacModelOperationsTest, AFileDroppedOnADeviceInThePopoverReachesIt) {
  TestReceiver pixel("Pixel");
  pairWith(pixel);
  reachable(pixel);
  // Real shell windows here, because the drop has to reach an actual widget.
  MacShellWindows shell(*model, false, [] {});
  model->setWindows(&shell);
  shell.openPopover();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.windows().popover()));
  PopoverDeviceButton* circle = nullptr;
  // The button is fetched anew on each turn instead of being kept from an earlier one, and the
  // wait ends only when its device is ready. Qt's events are processed inside the condition so
  // that the widgets can catch up with the model.
  ASSERT_TRUE(main.runUntil([&] {
    QApplication::processEvents();
    const auto buttons = shell.windows().popoverView().deviceButtons();
    circle = buttons.empty() ? nullptr : buttons[0];
    return circle && circle->device().ready;
  }));
  EXPECT_EQ(circle->device().name, QStringLiteral("Pixel"));

  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
  // The drag is played with events made by hand: an enter first, as in a real drag, then the drop,
  // both offering only a copy.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(circle, &enter);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(circle, &drop);
  EXPECT_TRUE(drop.isAccepted());
  ASSERT_TRUE(reachesDone(pixel.identity.id));
  // `shell` ends with this test while the model lives until TearDown, so it is detached first.
  model->setWindows(nullptr);
}

}  // namespace
}  // namespace velto::testing
