/*
 * Checks the popover's content and its window by feeding a PopoverState to setState and reading
 * back the widgets. What the user does comes out through the callbacks in PopoverActions, which
 * the tests replace with counters and lists. Several tests take one view through a series of
 * states, so they also cover widgets that must leave, stay or be updated between them. Two tests
 * put the view in a PopoverWindow and check pixels, sizes and scrolling on the test's screen.
 */
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QLayout>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

#include "PlatformFakes.hpp"
#include "app/windows/PopoverView.hpp"
#include "app/windows/PopoverWindow.hpp"
#include "app/windows/RecentRows.hpp"
#include "ui/transfers/IncomingProgressRow.hpp"
#include "ui/transfers/IncomingRequestCard.hpp"
#include "ui/transfers/RecentLine.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeGroup.hpp"
#include "ui/design/controls/VeSectionLabel.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeTextButton.hpp"

namespace velto {
namespace {

using Element = PopoverView::Element;

// The item's ID comes from the prompt's, so offer("a", ...) carries the item "i-a" and offers with
// different IDs have different items. The prompt is shared and const, the form
// PopoverState::offers takes.
SharedOfferPrompt offer(const std::string& id, const std::string& sender) {
  OfferPrompt prompt;
  prompt.id = id;
  prompt.sender.name = sender;
  prompt.items = {OfferItem::makeText("i-" + id, "hello")};
  return std::make_shared<const OfferPrompt>(std::move(prompt));
}

// The number is in both the ID and the title, so recent(2) is "r2" titled "Item 2" and a test can
// tell from a row's title which entry it shows.
RecentEntry recent(int n) {
  RecentEntry entry;
  entry.id = "r" + std::to_string(n);
  entry.kind = RecentEntry::Kind::text;
  entry.title = QStringLiteral("Item %1").arg(n);
  entry.peerName = QStringLiteral("Pixel");
  entry.date = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  return entry;
}

// Entries come in rising number, and the view is expected to keep that order: the first in the
// list counts as the newest.
std::vector<RecentEntry> recents(int count) {
  std::vector<RecentEntry> list;
  for (int n = 0; n < count; ++n) list.push_back(recent(n));
  return list;
}

// The name is the ID, so a test can tell a device by either. The sixth field holds for a device
// that is ready but not known: device("nearby", false, true) gets it, while a paired or absent one
// doesn't. The tests expect the menu's offer to add in that case.
PopoverDevice device(const std::string& id, bool known, bool ready) {
  return {id, QString::fromStdString(id), DevicePlatform::android, known, ready, !known && ready, SendIndicator::idle()};
}

// Tests fill `actions` before make(), because the view receives them when it is built. The view is
// declared after the fakes and so is destroyed before them.
struct Popover : ::testing::Test {
  testing::FakeWorkspace workspace;
  testing::FakeClipboard clipboard;
  PopoverActions actions;
  std::unique_ptr<PopoverView> view;

  PopoverView& make() {
    view = std::make_unique<PopoverView>(actions, MacRecentActions::Services{&workspace, &clipboard});
    return *view;
  }
};

// `change` is applied to a fresh PopoverState, so a case names just what differs from the default
// state.
struct ElementCase {
  const char* name;
  std::function<void(PopoverState&)> change;
  std::vector<Element> shown;
};

TEST_F(Popover, ShowsTheElementsEachStateAsksForInOrder) {
  const std::vector<Element> always{Element::receivingCard, Element::sendTo, Element::recent, Element::bottomBar};
  const std::vector<ElementCase> cases{
      {"nothing pending", [](PopoverState&) {}, always},
      {"notice", [](PopoverState& s) { s.notice = QStringLiteral("The clipboard is empty."); },
       {Element::receivingCard, Element::notice, Element::sendTo, Element::recent, Element::bottomBar}},
      {"unfinished onboarding", [](PopoverState& s) { s.onboardingPending = true; },
       {Element::receivingCard, Element::finishSetup, Element::sendTo, Element::recent, Element::bottomBar}},
      {"offers", [](PopoverState& s) { s.offers = {offer("a", "Pixel")}; },
       {Element::receivingCard, Element::offers, Element::sendTo, Element::recent, Element::bottomBar}},
      {"pairing", [](PopoverState& s) { s.pairingInProgress = true; },
       {Element::receivingCard, Element::pairingRow, Element::sendTo, Element::recent, Element::bottomBar}},
      {"transfer", [](PopoverState& s) { s.transfers = {{"t", QStringLiteral("Pixel"), 10, 0.5}}; },
       {Element::receivingCard, Element::transfers, Element::sendTo, Element::recent, Element::bottomBar}},
      {"update", [](PopoverState& s) { s.availableVersion = QStringLiteral("2.0"); },
       {Element::receivingCard, Element::sendTo, Element::recent, Element::updateRow, Element::bottomBar}},
      {"everything",
       [](PopoverState& s) {
         s.notice = QStringLiteral("n");
         s.onboardingPending = true;
         s.offers = {offer("a", "Pixel")};
         s.pairingInProgress = true;
         s.transfers = {{"t", QStringLiteral("Pixel"), 10, 0.5}};
         s.availableVersion = QStringLiteral("2.0");
       },
       {Element::receivingCard, Element::notice, Element::finishSetup, Element::offers, Element::pairingRow,
        Element::transfers, Element::sendTo, Element::recent, Element::updateRow, Element::bottomBar}},
  };
  // One view goes through all the cases, so each also checks that what the previous one added is
  // gone: the finish setup row of the third case must not be left when the offers come.
  PopoverView& popover = make();
  for (const ElementCase& c : cases) {
    SCOPED_TRACE(c.name);
    PopoverState state;
    c.change(state);
    popover.setState(state);
    EXPECT_EQ(popover.visibleElements(), c.shown);
  }
  // A notice dismissed elsewhere leaves, and a later one comes back.
  PopoverState state;
  state.notice = QStringLiteral("Later");
  popover.setState(state);
  EXPECT_EQ(popover.noticeText()->text(), QStringLiteral("Later"));
  EXPECT_EQ(popover.width(), PopoverView::fixedWidth);
}

// The notice line is its caption lines with 10 of padding above and below: the dismiss button
// beside the first line makes it no taller.
TEST_F(Popover, TheNoticeLineIsAsTallAsItsTextAndPadding) {
  PopoverView& popover = make();
  // Rounded up because widget heights are whole pixels: a line spacing of 14.4 gives 15, so two
  // lines make a notice of 2 * 15 + 20 = 50.
  const int lineHeight = int(std::ceil(QFontMetricsF(textFont(TextStyle::caption)).lineSpacing()));
  const struct {
    QString notice;
    bool oneLine;
  } cases[] = {
      {QStringLiteral("The clipboard is empty."), true},
      {QStringLiteral("Nearby devices can't see this device: Daemon not running. Velto announces itself through "
                      "the Avahi daemon."),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice.toStdString());
    PopoverState state;
    state.notice = c.notice;
    popover.setState(state);
    // How many lines the notice takes depends on its laid out width, so the view is shown and the
    // pending layout events run before anything is measured.
    popover.show();
    QApplication::processEvents();
    const auto lines = popover.noticeText()->visibleLines().size();
    EXPECT_EQ(lines == 1, c.oneLine) << lines;
    EXPECT_EQ(popover.element(Element::notice)->height(), lines * lineHeight + 2 * 10);
  }
}

TEST_F(Popover, OfferCardsFollowTheListAndAnswerForTheirOwnPrompt) {
  std::vector<std::pair<std::string, OfferDecision>> decided;
  actions.decide = [&](const OfferPrompt& prompt, OfferDecision decision) { decided.emplace_back(prompt.id, decision); };
  PopoverView& popover = make();
  PopoverState state;
  state.offers = {offer("a", "Pixel"), offer("b", "Office PC")};
  popover.setState(state);
  ASSERT_EQ(popover.offerCards().size(), 2u);
  // Kept so the next state can be checked for reusing this widget. A card rebuilt on every change
  // could vanish under the user's pointer in mid click.
  IncomingRequestCard* second = popover.offerCards()[1];
  EXPECT_EQ(second->prompt().id, "b");

  state.offers.erase(state.offers.begin());
  popover.setState(state);
  ASSERT_EQ(popover.offerCards().size(), 1u);
  EXPECT_EQ(popover.offerCards()[0], second) << "the remaining card keeps its widget";
  // The signal stands for the user's answer on the card. The card is now first in the list but
  // must still answer for "b", so the decision has to follow its prompt and not the position it
  // was created at.
  Q_EMIT second->decided(OfferDecision::accept);
  EXPECT_EQ(decided, (std::vector<std::pair<std::string, OfferDecision>>{{"b", OfferDecision::accept}}));
}

TEST_F(Popover, TransfersAreInIdOrderNotArrivalOrder) {
  PopoverView& popover = make();
  PopoverState state;
  // The IDs run against the order of the list: "b" comes first, yet "a" must be the first row.
  // Sorting by ID keeps rows in place when the source lists them in another order.
  state.transfers = {{"b", QStringLiteral("Second"), 10, 0.1}, {"a", QStringLiteral("First"), 10, 0.9}};
  popover.setState(state);
  ASSERT_EQ(popover.transferRows().size(), 2u);
  EXPECT_EQ(popover.transferRows()[0]->titleText()->text(), IncomingProgressRow::title(QStringLiteral("First")));
  EXPECT_EQ(popover.transferRows()[1]->titleText()->text(), IncomingProgressRow::title(QStringLiteral("Second")));
}

TEST_F(Popover, WithoutDevicesTheTextStandsInForTheGridAndAddDeviceStays) {
  int addDevice = 0;
  actions.addDevice = [&] { ++addDevice; };
  PopoverView& popover = make();
  // isHidden() reads the widget's own flag, so it works on a view that was never shown, where
  // isVisible() would be false for each widget.
  popover.setState({});
  EXPECT_FALSE(popover.emptyDevicesText()->isHidden());
  EXPECT_EQ(popover.emptyDevicesText()->text(), QStringLiteral("Add your phone or another computer to send it files."));
  // The button in the section's heading is what stays when there is no grid, so adding a first
  // device must work from this state.
  popover.sendToGroup()->label()->actionButton()->click();
  EXPECT_EQ(addDevice, 1);

  PopoverState state;
  state.devices = {device("mine", true, true), device("new", false, true), device("away", true, false)};
  popover.setState(state);
  EXPECT_TRUE(popover.emptyDevicesText()->isHidden());
  ASSERT_EQ(popover.deviceButtons().size(), 3u);
  EXPECT_EQ(popover.deviceButtons()[2]->device().id, "away");
}

TEST_F(Popover, RecentShowsTheNewestThreeAndSeeAllBeyondThem) {
  int seeAll = 0;
  actions.seeAllRecents = [&] { ++seeAll; };
  PopoverView& popover = make();
  struct Case {
    int items;
    std::size_t rows;
    bool seeAll;
  };
  // The cases sit on both sides of the limit: three items fill the list without See all, and the
  // fourth brings the button but no fourth row.
  for (const Case& c : {Case{0, 0, false}, Case{1, 1, false}, Case{3, 3, false}, Case{4, 3, true}}) {
    SCOPED_TRACE(c.items);
    PopoverState state;
    state.recents = recents(c.items);
    popover.setState(state);
    const auto& lines = popover.recentRows().lines();
    ASSERT_EQ(lines.size(), c.rows);
    // The parent around the empty text is what gets hidden, so the flag is read there and not on
    // the text itself.
    EXPECT_EQ(popover.emptyRecentText()->parentWidget()->isHidden(), c.rows != 0);
    EXPECT_EQ(popover.recentGroup()->label()->actionButton()->isHidden(), !c.seeAll);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i]->titleText()->text(), QStringLiteral("Item %1").arg(i));
      // A row with a divider keeps one more pixel below it: every row but the last.
      EXPECT_EQ(lines[i]->layout()->contentsMargins().bottom(), i + 1 < lines.size() ? 9 : 8);
    }
  }
  // The loop ended with four items, so the button is on show here.
  popover.recentGroup()->label()->actionButton()->click();
  EXPECT_EQ(seeAll, 1);
}

TEST_F(Popover, DeviceMenusOfferAddAsMyDeviceOnlyForANearbyUnpairedDevice) {
  std::vector<std::string> calls;
  actions.chooseFiles = [&](const std::string& id, const QString&) { calls.push_back("choose " + id); };
  actions.sendClipboard = [&](const std::string& id, const QString&) { calls.push_back("clipboard " + id); };
  actions.addAsMyDevice = [&](const std::string& id) { calls.push_back("add " + id); };
  PopoverView& popover = make();
  PopoverState state;
  state.devices = {device("paired", true, true), device("nearby", false, true), device("away", true, false)};
  popover.setState(state);
  const std::vector<QStringList> expected{
      {QStringLiteral("Choose Files…"), QStringLiteral("Send Clipboard")},
      {QStringLiteral("Choose Files…"), QStringLiteral("Send Clipboard"), QString(), QStringLiteral("Add as My Device")},
      {QStringLiteral("Choose Files…"), QStringLiteral("Send Clipboard")},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::unique_ptr<QMenu> menu(popover.deviceButtons()[i]->makeMenu(nullptr));
    QStringList titles;
    // A separator is recorded as an empty string, which gives it a place in the expected lists
    // between the sending actions and the offer to add.
    for (QAction* action : menu->actions()) titles << (action->isSeparator() ? QString() : action->text());
    EXPECT_EQ(titles, expected[i]) << popover.deviceButtons()[i]->device().id;
    // Triggering each action of each menu shows that the callbacks get the ID of the menu's own
    // device. Separators are triggered too and must add no call, which leaves 2 + 3 + 2 = 7
    // entries.
    for (QAction* action : menu->actions()) action->trigger();
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"choose paired", "clipboard paired", "choose nearby", "clipboard nearby",
                                             "add nearby", "choose away", "clipboard away"}));
}

TEST_F(Popover, ADropOnADeviceSendsOnlyItsFilesAndLinksAloneAreRefused) {
  std::vector<QList<QUrl>> sent;
  actions.sendFiles = [&](const std::string& id, const QString&, const QList<QUrl>& files) {
    EXPECT_EQ(id, "paired");
    sent.push_back(files);
  };
  PopoverView& popover = make();
  PopoverState state;
  state.devices = {device("paired", true, true)};
  popover.setState(state);
  PopoverDeviceButton* button = popover.deviceButtons()[0];
  // Plays a drag in the order Qt delivers it, entering first and then dropping, and returns
  // whether the drop was accepted. The enter is accepted for links as well; it is the drop that
  // refuses a list without local files.
  auto drop = [&](const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &event);
    return event.isAccepted();
  };
  const QUrl link(QStringLiteral("https://example.com/"));
  const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"));
  EXPECT_FALSE(drop({link}));
  EXPECT_TRUE(sent.empty());
  // A mixed drop is accepted for its file, and the link is left out of what is sent: two URLs go
  // in and one comes out.
  EXPECT_TRUE(drop({link, file}));
  EXPECT_EQ(sent, (std::vector<QList<QUrl>>{{file}}));
}

TEST_F(Popover, TheMoreMenuGreysTheUpdateCheckWhileNoCheckCanRun) {
  int keepOpen = 0;
  int quit = 0;
  actions.keepOpenToDrag = [&] { ++keepOpen; };
  actions.quit = [&] { ++quit; };
  PopoverView& popover = make();
  for (bool canCheck : {false, true}) {
    PopoverState state;
    state.canCheckForUpdates = canCheck;
    popover.setState(state);
    // The menu is made anew after each state, so the enabled flag of its update check reflects the
    // state just set.
    std::unique_ptr<QMenu> menu(popover.makeMoreMenu(nullptr));
    QStringList titles;
    for (QAction* action : menu->actions()) titles << (action->isSeparator() ? QString() : action->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Keep Open to Drag Files…"), QStringLiteral("Check for Updates…"),
                                   QStringLiteral("Show Welcome"), QString(), QStringLiteral("Quit Velto")}));
    EXPECT_EQ(menu->actions()[1]->isEnabled(), canCheck);
    menu->actions()[0]->trigger();
    // Quit is at index 4 because the separator takes index 3. The loop runs twice, so each of the
    // two counters ends at 2.
    menu->actions()[4]->trigger();
  }
  EXPECT_EQ(keepOpen, 2);
  EXPECT_EQ(quit, 2);
  EXPECT_EQ(popover.moreButton()->accessibleName(), QStringLiteral("More"));
}

// In its window the popover shows the design's background, not the window's default grey; its
// menus are drawn in the design's look, in the design's font, without an icon column.
TEST_F(Popover, ItsWindowAndMenusWearTheDesign) {
  PopoverWindow window(PopoverWindow::Mode::window,
                       new PopoverView(actions, MacRecentActions::Services{&workspace, &clipboard}));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QImage picture = window.grab().toImage();
  // Both points lie two pixels in from opposite corners: in a picture 400 wide the last column is
  // 399, and 400 - 3 = 397.
  for (const QPoint at : {QPoint(2, 2), QPoint(picture.width() - 3, picture.height() - 3)}) {
    EXPECT_EQ(picture.pixelColor(at).name(), Theme::color(ColorToken::veBackground).name()) << at.x() << "," << at.y();
  }

  auto* view = static_cast<PopoverView*>(window.content());
  std::unique_ptr<QMenu> menu(view->makeMoreMenu(nullptr));
  EXPECT_EQ(menu->font().family(), textFont(TextStyle::body).family());
  EXPECT_FALSE(menu->styleSheet().isEmpty());
  menu->popup(QPoint(0, 0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
  // The first item's text starts near the menu's left edge: no empty icon column before it.
  const QRect first = menu->actionGeometry(menu->actions()[0]);
  const QImage items = menu->grab(first).toImage();
  // Starts at the picture's width, which means nothing was found yet. The scan goes column by
  // column from the left and both loops end at the first pixel unlike the background. With the
  // item at 4 and its first ink at 12 the text begins at 16, under the limit of 30.
  int firstInk = items.width();
  // The background colour is taken one pixel in at mid height, a spot that must be clear of text
  // for the scan to work.
  const QColor surface = items.pixelColor(1, items.height() / 2);
  for (int x = 0; x < items.width() && firstInk == items.width(); ++x) {
    for (int y = 0; y < items.height(); ++y) {
      if (items.pixelColor(x, y) != surface) {
        firstInk = x;
        break;
      }
    }
  }
  EXPECT_LT(first.left() + firstInk, 30) << "the text begins " << first.left() + firstInk << " from the edge";
}

// Beside the tray icon the popover scrolls only when what it shows is taller than the room the
// screen gives it: then it is as tall as that room, its scroll bar beside the content, and
// placed by that width, inside the screen.
TEST_F(Popover, ItsWindowScrollsOnlyWhenTheContentIsTallerThanTheScreen) {
  auto* view = new PopoverView(actions, MacRecentActions::Services{&workspace, &clipboard});
  PopoverWindow window(PopoverWindow::Mode::tray, view);
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  auto* scroll = window.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  struct Case {
    const char* name;
    std::function<void(PopoverState&)> fill;
    bool scrolls;
  };
  const std::vector<Case> cases{
      {"empty", [](PopoverState&) {}, false},
      {"a wrapped notice and Finish setup",
       [](PopoverState& s) {
         s.notice = QStringLiteral("Nearby devices can't see this device: Daemon not running. Velto announces itself "
                                   "through the Avahi daemon.");
         s.onboardingPending = true;
       },
       false},
      {"devices and recent items",
       [](PopoverState& s) {
         // Even numbers are known and odd ones aren't, so the grid holds three of each. The five
         // recents below still make three rows, and together with the grid they must fit without
         // scrolling.
         for (int n = 0; n < 6; ++n) s.devices.push_back(device("d" + std::to_string(n), n % 2 == 0, true));
         s.recents = recents(5);
       },
       false},
      {"three offers",
       [](PopoverState& s) {
         for (const char* id : {"a", "b", "c"}) s.offers.push_back(offer(id, "Pixel"));
         s.recents = recents(3);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window is closed before the state changes, so each case is sized and placed by its own
    // opening and not by resizing an open window.
    window.close();
    PopoverState state;
    c.fill(state);
    view->setState(state);
    // Never clicked: at the top right, where trays most often are.
    window.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QScrollBar* bar = scroll->verticalScrollBar();
    // The scroll area shows or hides its bar on its own next turn.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() == c.scrolls; }));
    // The bar's maximum is the height that doesn't fit: a view of 900 in a viewport of 700 gives
    // 200, and one that fits gives 0.
    EXPECT_EQ(bar->maximum() > 0, c.scrolls) << "scrolled out of view: " << bar->maximum();
    // Laid out whole, not squeezed into the room it has.
    EXPECT_EQ(bar->maximum(), view->height() - scroll->viewport()->height());
    for (IncomingRequestCard* card : view->offerCards()) EXPECT_GE(card->height(), card->sizeHint().height());
    if (c.scrolls) {
      EXPECT_EQ(window.height(), PopoverWindow::maximumHeight(available));
      // The bar's width is added to the window's, so the content keeps its fixed width and is
      // neither covered nor squeezed by the bar.
      EXPECT_EQ(window.width(), PopoverView::fixedWidth + bar->width() + 2 * PopoverWindow::border);
    } else {
      EXPECT_EQ(window.height(), view->height() + 2 * PopoverWindow::border);
      EXPECT_EQ(window.width(), PopoverView::fixedWidth + 2 * PopoverWindow::border);
    }
    // The frame must stay 8 pixels inside the available area on each side: adjusted() moves the
    // left and top edges by 8 and the right and bottom ones by -8.
    EXPECT_TRUE(available.adjusted(8, 8, -8, -8).contains(window.frameGeometry())) << window.frameGeometry().x() << ","
                                                                                    << window.frameGeometry().width();
  }
}

TEST_F(Popover, TheUpdateRowNamesTheVersion) {
  int installs = 0;
  actions.installUpdate = [&] { ++installs; };
  PopoverView& popover = make();
  PopoverState state;
  // The version goes into the row's text as it stands, and one click on the row must reach
  // installUpdate once.
  state.availableVersion = QStringLiteral("2.1");
  popover.setState(state);
  EXPECT_EQ(popover.updateButton()->text(), QStringLiteral("Velto 2.1 is available. Install…"));
  popover.updateButton()->click();
  EXPECT_EQ(installs, 1);
}

}  // namespace
}  // namespace velto
