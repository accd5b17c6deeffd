/*
 * Runs the workspace against a message bus held by each test's fixture and against URL handlers
 * that only take note, so nothing is really opened. Links and files are expected at the recorder;
 * a reveal is expected at the fake file manager on the bus, or at the recorder when no file
 * manager is there.
 */
#include <fstream>

#include <QDesktopServices>
#include <QObject>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "FakeFileManager.hpp"
#include "PrivateBus.hpp"
#include "TempFolder.hpp"
#include "platform/qt/DesktopWorkspace.hpp"

namespace velto {
namespace {

// Stands in for the desktop's URL handlers: records what would have been opened.
class OpenRecorder : public QObject {
  Q_OBJECT
 public:
  OpenRecorder() {
    // The slot is given by name and found through the meta-object, hence Q_OBJECT and the moc
    // include at the end.
    for (const char* scheme : {"http", "https", "file"}) QDesktopServices::setUrlHandler(scheme, this, "open");
  }
  // URL handlers are global to the process, so they are taken back before this object goes.
  ~OpenRecorder() override {
    for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
  }
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened.append(url); }
};

class DesktopWorkspaceTest : public testing::IsolatedHome {
 protected:
  testing::PrivateBus bus_;
  OpenRecorder recorder_;
};

TEST_F(DesktopWorkspaceTest, OpensLinksAndFilesWithTheDesktopsHandlers) {
  DesktopWorkspace workspace(bus_.connect());
  EXPECT_TRUE(workspace.open(QUrl("https://example.org/a?b=c")));
  EXPECT_TRUE(workspace.open(QUrl::fromLocalFile("/tmp/a b.pdf")));
  EXPECT_EQ(recorder_.opened, (QList<QUrl>{QUrl("https://example.org/a?b=c"), QUrl::fromLocalFile("/tmp/a b.pdf")}));
}

TEST_F(DesktopWorkspaceTest, RevealsThroughTheFileManager) {
  testing::FakeFileManager fileManager(bus_.connect());
  DesktopWorkspace workspace(bus_.connect());
  workspace.reveal("/home/u/Downloads/a b#1.txt");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.shownItems().isEmpty(); }, 10000));
  // The path has to arrive escaped: a bare # would begin a fragment and cut the file name short.
  EXPECT_EQ(fileManager.shownItems().first(), QStringList{"file:///home/u/Downloads/a%20b%231.txt"});
  // An extra opening of the folder could come late, so the recorder is checked only after a pause.
  QTest::qWait(100);
  EXPECT_TRUE(recorder_.opened.isEmpty());
}

TEST_F(DesktopWorkspaceTest, RevealWithoutAFileManagerOpensTheFolder) {
  DesktopWorkspace workspace(bus_.connect());
  workspace.reveal("/home/u/Downloads/report.pdf");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder_.opened.isEmpty(); }, 10000));
  EXPECT_EQ(recorder_.opened, QList<QUrl>{QUrl::fromLocalFile("/home/u/Downloads")});
}

TEST_F(DesktopWorkspaceTest, DownloadsIsTheUserFolderOfTheDesktop) {
  DesktopWorkspace workspace(bus_.connect());
  EXPECT_EQ(workspace.downloads(), home() / "Downloads");
  // The same workspace is asked again below, so its first answer must not stick.
  std::filesystem::create_directories(home() / ".config");
  std::ofstream(home() / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n";
  EXPECT_EQ(workspace.downloads(), home() / "Téléchargements");
}

}  // namespace
}  // namespace velto

#include "WorkspaceTests.moc"
