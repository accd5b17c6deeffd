/*
 * Exercises how a recent item becomes an action, a chip and a context menu, and how the window
 * listing such items keeps its place and its dividers. The action tests fill a RecentEntry by
 * hand, give it to a view together with a fake workspace and clipboard, click the chip or trigger
 * the menu, and read the result from the fakes or from the view. Real files in a temporary folder
 * decide whether a path counts as present, so it matters whether a file is written or removed
 * before or after the view is built.
 */
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

#include "PlatformFakes.hpp"
#include "TempFolder.hpp"
#include "app/windows/MacRecentActions.hpp"
#include "app/windows/MacRecentListView.hpp"
#include "app/windows/RecentRows.hpp"
#include "ui/transfers/RecentLine.hpp"
#include "ui/design/controls/VeChip.hpp"

namespace velto {
namespace {

using ActionKind = MacRecentActions::Kind;

TEST(MacRecentActions, PicksTheActionThatFitsTheItem) {
  testing::TempFolder folder;
  const auto present = folder.path() / "photo.jpg";
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // cases run. The path in `gone` is never created.
  std::ofstream(present) << "x";
  const QString there = QString::fromStdString(present.string());
  const QString gone = QString::fromStdString((folder.path() / "deleted.pdf").string());
  struct Case {
    const char* name;
    RecentEntry::Kind kind;
    std::optional<QString> path, url, text;
    MacRecentActions::Action action;
    QString chip;
  };
  // An empty action means there is nothing to do, and an empty chip text means no chip. The kind
  // alone does not decide: an ftp address gets no action although it is well formed, and the last
  // url fails because of the space in its host.
  const std::vector<Case> cases{
      {"file on disk", RecentEntry::Kind::file, there, {}, {}, {ActionKind::openFile, there}, QStringLiteral("Open")},
      {"photo on disk", RecentEntry::Kind::photo, there, {}, {}, {ActionKind::openFile, there}, QStringLiteral("Open")},
      {"deleted file", RecentEntry::Kind::file, gone, {}, {}, {}, {}},
      {"file without a path", RecentEntry::Kind::file, {}, {}, {}, {}, {}},
      {"https link", RecentEntry::Kind::url, {}, QStringLiteral("https://example.com/a"), {},
       {ActionKind::openLink, QStringLiteral("https://example.com/a")}, QStringLiteral("Open")},
      {"ftp link", RecentEntry::Kind::url, {}, QStringLiteral("ftp://example.com/a"), {}, {}, {}},
      {"not a link", RecentEntry::Kind::url, {}, QStringLiteral("http://exa mple"), {}, {}, {}},
      {"text", RecentEntry::Kind::text, {}, {}, QStringLiteral("hello"), {ActionKind::copyText, QStringLiteral("hello")},
       QStringLiteral("Copy")},
      {"text without its text", RecentEntry::Kind::text, {}, {}, {}, {}, {}},
  };
  testing::FakeWorkspace workspace;
  testing::FakeClipboard clipboard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecentEntry entry;
    entry.kind = c.kind;
    entry.path = c.path;
    entry.url = c.url;
    entry.text = c.text;
    EXPECT_EQ(MacRecentActions::actionFor(entry), c.action);
    MacRecentActions view(entry, {&workspace, &clipboard});
    // A view without an action has a null chip, read here as an empty QString so that it compares
    // equal to the rows that expect none.
    EXPECT_EQ(view.chip() ? view.chip()->text() : QString(), c.chip);
    // The menu is made without a parent, so the caller owns it. Links and texts can have a chip,
    // yet they get no menu.
    std::unique_ptr<QMenu> menu(view.makeContextMenu(nullptr));
    EXPECT_EQ(menu != nullptr, c.action.kind == ActionKind::openFile) << "\"Show in Folder\" only for files on disk";
  }
}

TEST(MacRecentActions, TheFileSystemIsAskedOncePerItemNotAtEveryRedraw) {
  testing::TempFolder folder;
  const auto file = folder.path() / "later.pdf";
  RecentEntry entry;
  entry.id = "item-1";
  entry.kind = RecentEntry::Kind::file;
  entry.path = QString::fromStdString(file.string());
  testing::FakeWorkspace workspace;
  testing::FakeClipboard clipboard;
  // The file does not exist yet, so the view settles on no action while it is built.
  MacRecentActions view(entry, {&workspace, &clipboard});
  EXPECT_EQ(view.chip(), nullptr);
  // The same item again, as every change of the list redraws it: its choice stands.
  std::ofstream(file) << "x";
  view.setEntry(entry);
  EXPECT_EQ(view.chip(), nullptr);
  // Another item in the same row is looked at afresh.
  entry.id = "item-2";
  // Only the id has changed and the path is the same, so the chip that now appears shows that a
  // new id is what makes the view look at the disk again.
  view.setEntry(entry);
  ASSERT_NE(view.chip(), nullptr);
  EXPECT_EQ(view.action().kind, ActionKind::openFile);
}

TEST(MacRecentActions, ChipsOpenRevealAndCopy) {
  testing::TempFolder folder;
  const auto file = folder.path() / "notes.txt";
  std::ofstream(file) << "x";
  testing::FakeWorkspace workspace;
  testing::FakeClipboard clipboard;
  auto html = std::make_unique<QMimeData>();
  html->setHtml(QStringLiteral("<b>old</b>"));
  // Rich text goes onto the clipboard first, so that the later check for HTML can tell replacing
  // the contents from merely adding plain text to them.
  clipboard.simulateCopy(std::move(html));

  RecentEntry entry;
  entry.kind = RecentEntry::Kind::file;
  entry.path = QString::fromStdString(file.string());
  MacRecentActions open(entry, {&workspace, &clipboard});
  open.chip()->click();
  std::unique_ptr<QMenu> menu(open.makeContextMenu(nullptr));
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Show in Folder"));
  menu->actions()[0]->trigger();
  // Opening hands over a file URL, while revealing hands over the path itself.
  EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl::fromLocalFile(*entry.path)});
  EXPECT_EQ(workspace.revealed, std::vector<std::filesystem::path>{file});

  // Resetting drops the path of the file case, leaving an entry with just a kind and a text.
  entry = {};
  entry.kind = RecentEntry::Kind::text;
  entry.text = QStringLiteral("again");
  MacRecentActions copy(entry, {&workspace, &clipboard});
  copy.chip()->click();
  ASSERT_NE(clipboard.contents(), nullptr);
  EXPECT_EQ(clipboard.contents()->text(), QStringLiteral("again"));
  EXPECT_FALSE(clipboard.contents()->hasHtml()) << "the plain text alone replaces what was there";
  EXPECT_EQ(copy.chip()->text(), QStringLiteral("Copied")) << "a sign that it copied";
  // The label changes back later, which needs a running event loop. The wait serves it and ends as
  // soon as the text is back, so ten seconds is just the upper limit.
  EXPECT_TRUE(QTest::qWaitFor([&] { return copy.chip()->text() == QStringLiteral("Copy"); }, 10000));
}

// An "Open" that opened nothing says why beside the chip instead of doing nothing.
TEST(MacRecentActions, AnOpenThatOpensNothingSaysSo) {
  testing::TempFolder folder;
  const auto file = folder.path() / "scan.xyz";
  std::ofstream(file) << "x";
  testing::FakeWorkspace workspace;
  workspace.openSucceeds = false;
  RecentEntry entry;
  entry.kind = RecentEntry::Kind::file;
  entry.path = QString::fromStdString(file.string());
  MacRecentActions open(entry, {&workspace, nullptr});
  open.chip()->click();
  EXPECT_EQ(open.problem(), QStringLiteral("No program here opens this file."));
  EXPECT_EQ(open.chip()->toolTip(), open.problem());

  workspace.openSucceeds = true;
  open.chip()->click();
  EXPECT_TRUE(open.problem().isEmpty());
  // The view chose to open the file while it was still there, so its absence has to be noticed at
  // the click.
  std::filesystem::remove(file);
  open.chip()->click();
  EXPECT_EQ(open.problem(), QStringLiteral("This file is no longer there."));
  // Of the three clicks, two reached the workspace: the refused one and the successful one. The
  // click after the removal is answered before the workspace is asked.
  EXPECT_EQ(workspace.opened.size(), 2);

  entry = {};
  entry.kind = RecentEntry::Kind::url;
  entry.url = QStringLiteral("https://example.org/");
  workspace.openSucceeds = false;
  MacRecentActions link(entry, {&workspace, nullptr});
  link.chip()->click();
  EXPECT_EQ(link.problem(), QStringLiteral("No browser here opens this link."));
}

TEST(RecentWindow, IsMadeOnceAndComesBackWhereTheUserLeftIt) {
  testing::FakeWorkspace workspace;
  testing::FakeClipboard clipboard;
  RecentWindow window({&workspace, &clipboard});
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Recent"));
  EXPECT_EQ(window.size(), QSize(460, 480));
  window.present();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.move(window.pos() + QPoint(30, 20));
  window.resize(520, 600);
  // Taken after both the move and the resize, and without the window frame, so the later
  // comparison covers position and size together.
  const QRect left = window.geometry();
  // Closing hides the window but does not destroy it, as it lives on this test's stack. The next
  // present() shows the same object again.
  window.close();
  EXPECT_FALSE(window.isVisible());
  window.present();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.geometry(), left);

  std::vector<RecentEntry> entries(3);
  for (int i = 0; i < 3; ++i) {
    entries[std::size_t(i)].id = std::to_string(i);
    entries[std::size_t(i)].title = QString::number(i);
  }
  window.list()->setEntries({entries[0]}, QDateTime::currentDateTime());
  ASSERT_EQ(window.list()->rows().lines().size(), 1u);
  EXPECT_EQ(window.list()->rows().lines()[0]->layout()->contentsMargins().bottom(), 8) << "one item: no divider";
  window.list()->setEntries(entries, QDateTime::currentDateTime());
  ASSERT_EQ(window.list()->rows().lines().size(), 3u);
  EXPECT_EQ(window.list()->rows().lines()[2]->layout()->contentsMargins().bottom(), 8) << "the last: no divider";
  // A row with another below it has one more pixel at the bottom for the divider: 9 for the middle
  // row against 8 for the last.
  EXPECT_EQ(window.list()->rows().lines()[1]->layout()->contentsMargins().bottom(), 9);
}

}  // namespace
}  // namespace velto
