/*
 * Checks the prompt panel from the rule that picks its content to its place on the screen and what
 * its closing brings back. The state is plain values that a test changes by hand. The controller
 * reads them through a callback, picks one content by priority, has a second callback build the
 * widget and runs a third when the user closes the panel. A test therefore changes the state first
 * and then calls the controller, since nothing else tells it of the change. Placement is also
 * tested as pure geometry on made-up screens, while the tests with real windows measure against
 * the primary screen.
 */
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/windows/FittingScrollArea.hpp"
#include "app/windows/MacWindows.hpp"
#include "app/windows/PopoverWindow.hpp"
#include "app/windows/PromptPanelController.hpp"
#include "app/windows/PromptPanelView.hpp"
#include "ui/design/controls/VeTextButton.hpp"

namespace velto {
namespace {

using Content = PromptPanelChoice::Content;

// The choice carries the kind of content and the key of its prompt; the nearby list and the send
// panel have no prompt, so their key is empty.
TEST(PromptPanelChoice, TakesTheFirstContentByPriority) {
  struct Case {
    const char* name;
    PromptPanelState state;
    PromptPanelChoice choice;
  };
  // Starts from a fresh default state on each call, so nothing set for one case leaks into the
  // next.
  auto with = [](std::function<void(PromptPanelState&)> change) {
    PromptPanelState state;
    change(state);
    return state;
  };
  // Prompts and their counts are separate fields, so they are set and cleared together to keep a
  // state that agrees with itself.
  auto everything = [](PromptPanelState& s) {
    s.pairPrompt = "pair";
    s.pairPromptCount = 1;
    s.outgoingPairing = "out";
    s.offerPrompt = "offer";
    s.offerPromptCount = 2;
    s.showingNearby = true;
    s.showingSend = true;
  };
  // The cases take away the leading content step by step. With everything set the answer is
  // "pair"; once the incoming pairing is cleared, "out" wins although the offer, the nearby list
  // and the send panel are still set.
  const std::vector<Case> cases{
      {"nothing", {}, {}},
      {"everything", with(everything), {Content::incomingPairing, "pair"}},
      {"no incoming pairing", with([&](PromptPanelState& s) { everything(s); s.pairPrompt.reset(); s.pairPromptCount = 0; }),
       {Content::outgoingPairing, "out"}},
      {"an offer, the nearby list and the send panel",
       with([](PromptPanelState& s) { s.offerPrompt = "offer"; s.offerPromptCount = 1; s.showingNearby = s.showingSend = true; }),
       {Content::offer, "offer"}},
      {"the nearby list and the send panel", with([](PromptPanelState& s) { s.showingNearby = s.showingSend = true; }),
       {Content::nearby, ""}},
      {"the send panel", with([](PromptPanelState& s) { s.showingSend = true; }), {Content::send, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PromptPanelChoice::of(c.state), c.choice);
    // The two answers come from separate functions and must agree: a state has content exactly
    // when the choice is something other than none.
    EXPECT_EQ(c.state.hasContent(), c.choice.content != Content::none);
  }
}

// A prompt panel over a model in plain values; each content is a label naming its choice.
struct PanelTest : ::testing::Test {
  // Members are built in the order they are declared and destroyed in reverse. The controller is
  // built with windows, and its callbacks use the state, the list and the counter, so it has to
  // stay below them.
  PromptPanelState state;
  std::vector<PromptPanelChoice> made;
  int closedByUser = 0;
  MacWindows windows;
  QLabel* popoverContent = new QLabel(QStringLiteral("popover"));
  // In window mode the popover stays open when it loses the focus, so a focus change between the
  // test's windows does not close it.
  PopoverWindow popover{PopoverWindow::Mode::window, popoverContent};
  // The callbacks in order: read the state, build the content for a choice, hear that the user
  // closed the panel. The first returns a copy, so a change to the state counts from the
  // controller's next read.
  PromptPanelController controller{windows,
                                   {[this] { return state; },
                                    [this](const PromptPanelChoice& choice) {
                                      // Keeps the order in which contents were built, which tells
                                      // a newly made card from an old one shown again.
                                      made.push_back(choice);
                                      auto* label = new QLabel(QString::fromStdString(choice.key));
                                      // A fixed height keeps the panel's size independent of the
                                      // label's text.
                                      label->setFixedHeight(200);
                                      return label;
                                    },
                                    [this] {
                                      ++closedByUser;
                                      // Only what the user asked for is dropped. A pending pairing
                                      // or offer stays in the state, so the next show can bring it
                                      // back.
                                      state.showingNearby = state.showingSend = false;
                                    }}};

  PanelTest() { windows.setPopover(&popover); }

  // Reads the key back from the label that the build callback made; other content gives an empty
  // string. A panel must exist, so call it only after a show that had something to show.
  QString shownKey() const {
    auto* label = qobject_cast<QLabel*>(controller.panel()->view()->content());
    return label ? label->text() : QString();
  }
  // The first offer stays the one shown and later ones only raise the count: adding "first" and
  // then "second" leaves the prompt "first" with a count of 2.
  void addOffer(const std::string& id) {
    if (!state.offerPrompt) state.offerPrompt = id;
    ++state.offerPromptCount;
  }
  QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

// The panel is made on the first show that has content. Until then panel() is null, whether or not
// the focus is asked for.
TEST_F(PanelTest, NothingToShowMakesNoPanel) {
  controller.show(false);
  controller.show(true);
  controller.hideIfEmpty();
  EXPECT_EQ(controller.panel(), nullptr);
}

TEST_F(PanelTest, OffersShowWithoutFocusAtTheTopRightOneAfterAnother) {
  addOffer("first");
  addOffer("second");
  controller.show(false);
  PromptPanel* panel = controller.panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(shownKey(), QStringLiteral("first"));
  EXPECT_EQ(panel->width(), PromptPanelView::fixedWidth + 2 * PromptPanel::border);
  // The place depends on the panel's width, so it is worked out from the size the panel has once
  // its content is in. The check below spells out the same point; right() is the last column
  // inside the rectangle, hence the + 1.
  EXPECT_EQ(panel->pos(), PromptPanelController::topRight(available(), panel->size()));
  // Below the band where notification servers put their bubbles: the offer's notification
  // does not hide the sender and the items.
  EXPECT_EQ(panel->pos(), QPoint(available().right() + 1 - 16 - panel->width(),
                                 available().top() + PromptPanelController::notificationBand));
  // The close button is large enough to hit, and sits above the content, clear of its cards.
  EXPECT_GE(panel->closeButton()->width(), 22);
  EXPECT_FALSE(panel->closeButton()->geometry().intersects(panel->scrollArea()->geometry()));

  // Answered anywhere: the next offer takes the card's place, then the panel hides.
  state.offerPrompt = "second";
  state.offerPromptCount = 1;
  controller.refresh();
  EXPECT_EQ(shownKey(), QStringLiteral("second"));
  state.offerPrompt.reset();
  state.offerPromptCount = 0;
  controller.refresh();
  EXPECT_FALSE(panel->isVisible());
  // A reopening would be a posted step: run what is posted, then look.
  QApplication::processEvents();
  EXPECT_FALSE(popover.isVisible()) << "hiding the panel is not closing it";
  // The callback belongs to a close by the user; running out of prompts must not count as one.
  EXPECT_EQ(closedByUser, 0);
}

// The distance kept from the top gives way when the panel would pass the lower margin: 500 - 420 -
// 8 puts it at 72. On a screen 300 high the same sum is -128, and the top margin of 8 wins, so the
// overflow is at the bottom.
TEST(PromptPanelPlacement, StaysOnAShortScreen) {
  const QRect shortScreen(0, 0, 1024, 500);
  const QPoint at = PromptPanelController::topRight(shortScreen, QSize(380, 420));
  EXPECT_EQ(at, QPoint(1024 - 16 - 380, 500 - 420 - 8));
  EXPECT_EQ(PromptPanelController::topRight(QRect(0, 0, 1024, 300), QSize(380, 420)).y(), 8) << "the top stays on screen";
}

// The nearby list opened from Settings or the welcome goes beside that window, not over its
// controls; a prompt that comes while the popover is open goes beside the popover.
TEST(PromptPanelPlacement, KeepsClearOfTheApplicationsOtherWindows) {
  const QSize panel(382, 452);
  // QRect::center() rounds down: on the laptop screen it is (682, 383), so the panel's preferred
  // corner is (491, 157).
  const auto centred = [&](const QRect& screen) { return screen.center() - QPoint(panel.width() / 2, panel.height() / 2); };
  const QRect laptop(0, 0, 1366, 768);
  const QRect desk(0, 0, 1280, 800);
  // Both Settings rectangles are centred on their screens, so a centred panel always lands on
  // them.
  const QRect settingsOnLaptop(423, 124, 520, 520);
  const QRect settingsOnDesk(380, 140, 520, 520);
  const QRect popover(892, 28, 382, 600);
  struct Case {
    const char* name;
    QPoint preferred;
    QRect available;
    std::vector<QRect> others;
    QPoint at;
  };
  // On the laptop, 943 + 12 + 382 = 1337 fits within the margin at 1358. On the desk neither side
  // has room: the right would end at 1294, past 1272, and the left would start at -14. The panel
  // then goes to the right margin at 890 and covers a strip of Settings 10 pixels wide. A window
  // over the whole screen is covered equally anywhere, so the preferred place stands.
  const Case cases[] = {
      {"nothing in the way: centred", centred(laptop), laptop, {}, centred(laptop)},
      {"a window elsewhere", centred(laptop), laptop, {QRect(0, 0, 200, 200)}, centred(laptop)},
      {"beside Settings where there is room", centred(laptop), laptop, {settingsOnLaptop},
       QPoint(943 + 12, centred(laptop).y())},
      {"the least cover where there is none", centred(desk), desk, {settingsOnDesk}, QPoint(1280 - 8 - 382, centred(desk).y())},
      {"a prompt beside the open popover", PromptPanelController::topRight(desk, panel), desk, {popover},
       QPoint(892 - 12 - 382, 180)},
      {"a window over the whole screen: where it would go", centred(desk), desk, {desk}, centred(desk)},
      {"a screen to the right", centred(desk.translated(1280, 0)), desk.translated(1280, 0), {settingsOnDesk},
       centred(desk.translated(1280, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint at = PromptPanelController::placement(c.preferred, panel, c.available, c.others);
    EXPECT_EQ(at, c.at);
    // Keeping clear of other windows never outranks staying on the screen, even where some cover
    // is left.
    EXPECT_TRUE(c.available.contains(QRect(at, panel)));
  }
}

// The nearby list, moved by the user low on the screen, gives way to a taller pairing view: the
// panel moves up as far as it must to show it whole; content taller than the screen scrolls.
TEST(PromptPanelGrowth, ThePanelStaysOnTheScreenWhenItsContentGrows) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  PromptPanelState state;
  state.showingSend = true;
  // Set by the build callback during show, so it is null before that; the test keeps it to resize
  // the content behind the controller's back.
  QWidget* content = nullptr;
  MacWindows windows;
  PromptPanelController controller(windows, {[&] { return state; },
                                             [&](const PromptPanelChoice&) {
                                               content = new QWidget;
                                               content->setFixedHeight(420);
                                               return content;
                                             },
                                             {}});
  controller.show(true);
  PromptPanel* panel = controller.panel();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  // The width without a scroll bar, the measure for the last check in the loop.
  const int narrow = panel->width();
  panel->move(panel->x(), 310);
  const auto inside = [&] { return available.adjusted(8, 8, -8, -8).contains(panel->frameGeometry()); };

  struct Case {
    const char* name;
    int height;
    int top;  // -1: wherever it stays inside
    bool scrolls;
  };
  // The margin of 8 above and below is taken off: a screen with 800 available leaves 784.
  const int room = available.height() - 16;
  // The strip with the close button above the content, the border below it.
  const int chrome = PromptPanel::closeStrip + PromptPanel::border;
  // The cases share one panel and depend on their order: each starts where the one before left it.
  // The first rests the panel's bottom on the lower margin, and the second must not drop it back
  // down after shrinking.
  const Case cases[] = {
      {"grows below the edge: moves up", 455, available.bottom() + 1 - 8 - (455 + chrome), false},
      {"shrinks: stays", 200, -1, false},
      {"taller than the screen: scrolls", 2 * available.height(), available.top() + 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint before = panel->pos();
    content->setFixedHeight(c.height);
    const int expected = std::min(c.height + chrome, room);
    // No call to the controller follows the resize. The panel has to follow its content by itself,
    // so events run until the height is right.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->height() == expected; })) << panel->height();
    EXPECT_TRUE(inside()) << panel->y() << " + " << panel->height();
    EXPECT_EQ(panel->x(), before.x()) << "there is room beside it";
    EXPECT_EQ(panel->y(), c.top >= 0 ? c.top : before.y());
    // The scroll area shows or hides its bar on its own next turn.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->scrollArea()->verticalScrollBar()->isVisible() == c.scrolls; }));
    // The scroll bar takes its room beside the content, so the panel is wider only while it
    // scrolls.
    EXPECT_EQ(panel->width() > narrow, c.scrolls);
  }
}

// A place is chosen only when the panel goes from hidden to visible, so one the user has moved
// stays put. Shown again after a hide, it is placed anew, and with focus that means the centre,
// not the top right.
TEST_F(PanelTest, AVisiblePanelKeepsItsPlace) {
  addOffer("offer");
  controller.show(false);
  PromptPanel* panel = controller.panel();
  const QPoint moved = panel->pos() - QPoint(200, -50);
  panel->move(moved);
  controller.show(false);
  EXPECT_EQ(panel->pos(), moved);
  controller.show(true);
  EXPECT_EQ(panel->pos(), moved) << "focus on a visible panel does not centre it";

  panel->hide();
  controller.show(true);
  QRect centred(QPoint(0, 0), panel->size());
  centred.moveCenter(available().center());
  EXPECT_EQ(panel->pos(), centred.topLeft());
}

// Showing on a visible panel swaps its content in place. When the pairing goes, a refresh is
// enough to bring the offer back, because the offer never left the state.
TEST_F(PanelTest, APairingPromptPreEmptsTheOfferCardWhichComesBack) {
  addOffer("offer");
  controller.show(false);
  EXPECT_EQ(shownKey(), QStringLiteral("offer"));
  state.pairPrompt = "pair";
  state.pairPromptCount = 1;
  controller.show(false);
  EXPECT_EQ(controller.panel()->view()->choice().content, Content::incomingPairing);
  EXPECT_EQ(shownKey(), QStringLiteral("pair"));
  state.pairPrompt.reset();
  state.pairPromptCount = 0;
  controller.refresh();
  EXPECT_TRUE(controller.panel()->isVisible()) << "the offer is still pending";
  EXPECT_EQ(shownKey(), QStringLiteral("offer"));
  EXPECT_EQ(made.back(), (PromptPanelChoice{Content::offer, "offer"})) << "a fresh card for the offer";
}

// The label is built 200 high, so the height found here is one the view imposes on the nearby list
// over the content's own.
TEST_F(PanelTest, TheNearbyListIs420High) {
  state.showingNearby = true;
  controller.show(true);
  EXPECT_EQ(controller.panel()->view()->content()->height(), PromptPanelView::nearbyHeight);
}

TEST_F(PanelTest, TheCloseButtonClearsTheRequestsAndReopensThePopoverWhileHidingDoesNot) {
  state.showingSend = true;
  controller.show(true);
  PromptPanel* panel = controller.panel();
  ASSERT_TRUE(panel->isVisible());
  controller.hideIfEmpty();
  EXPECT_TRUE(panel->isVisible()) << "the send panel is still asked for";

  // The click does three things: it hides the panel, runs the callback that clears the request,
  // and brings the popover back, which comes later and so is waited for.
  panel->closeButton()->click();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(closedByUser, 1);
  EXPECT_FALSE(state.showingSend);
  EXPECT_TRUE(QTest::qWaitFor([&] { return popover.isVisible(); }, 2000));

  // The next show brings back whatever is pending; a hide reopens nothing.
  popover.close();
  // Lets whatever the first half posted run out, so that a late reopening cannot be mistaken for
  // one caused by the hide below.
  QApplication::processEvents();
  popover.hide();
  addOffer("offer");
  controller.show(false);
  EXPECT_TRUE(panel->isVisible());
  state.offerPrompt.reset();
  state.offerPromptCount = 0;
  controller.refresh();
  EXPECT_FALSE(panel->isVisible());
  QApplication::processEvents();
  EXPECT_FALSE(popover.isVisible());
}

// Registering the same window again must not add a second watch. Closing the watched window opens
// the popover in a later step, which is why the test waits.
TEST(MacWindows, WatchesEachWindowOnceAndOpensTheClosedPopoverOnly) {
  MacWindows windows;
  PopoverWindow popover(PopoverWindow::Mode::window, new QLabel(QStringLiteral("popover")));
  windows.setPopover(&popover);
  QWidget panel;
  windows.reopenPopoverWhenClosed(&panel);
  windows.reopenPopoverWhenClosed(&panel);
  EXPECT_EQ(windows.watchedWindows(), 1u);
  panel.show();
  panel.close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return popover.isVisible(); }, 2000));
  windows.closePopover();
  EXPECT_FALSE(popover.isVisible());
}

// A popover that came back by itself once Settings closed took the user's next click on the
// tray icon, which closed it: closing Settings leaves the popover closed.
TEST(MacWindows, SettingsComeForwardInThePopoversPlaceAndClosingThemBringsNothingBack) {
  MacWindows windows;
  PopoverWindow popover(PopoverWindow::Mode::window, new QLabel(QStringLiteral("popover")));
  windows.setPopover(&popover);
  popover.open();
  QWidget settings;
  windows.bringSettingsToFront(&settings);
  EXPECT_TRUE(settings.isVisible());
  EXPECT_FALSE(popover.isVisible());
  // Settings are brought forward without being watched, so their closing has nothing to set off a
  // reopening.
  EXPECT_EQ(windows.watchedWindows(), 0u);
  settings.close();
  // A reopening would be a posted step: run what is posted, then look.
  QApplication::processEvents();
  EXPECT_FALSE(popover.isVisible());
}

}  // namespace
}  // namespace velto
