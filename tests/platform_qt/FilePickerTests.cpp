/*
 * Drives Qt's file dialog from inside its own modal loop. A test first arms a timer with
 * whenDialogShows and then calls chooseFiles, which returns only once the dialog is closed. The
 * order matters, since during that call only callbacks run: the timer finds the dialog and hands
 * it to the test's function, which accepts or rejects it.
 */
#include <fstream>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include "TempFolder.hpp"
#include "platform/qt/DialogFilePicker.hpp"

namespace velto {
namespace {

// Acts on the file dialog once it runs modally.
void whenDialogShows(std::function<void(QFileDialog&)> act) {
  // On the heap because this function returns before the first tick.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    // Null while no modal widget is up or it is of another type; the next tick, 20 ms later, looks
    // again.
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    // Stopped before acting, so that events handled during the action cannot start it twice.
    // Deletion is deferred because this lambda, with its captured act, belongs to the timer's
    // connection and is still running.
    poll->stop();
    poll->deleteLater();
    act(*dialog);
  });
  poll->start(20);
}

TEST(DialogFilePicker, ReturnsTheChosenFilesInOrderAndNothingOnCancel) {
  testing::TempFolder folder;
  // Not in alphabetical order, so a sorted result would fail the comparison below.
  for (const char* name : {"b c.txt", "a.txt"}) std::ofstream(folder.path() / name) << "x";
  DialogFilePicker picker(/*nativeDialog=*/false);

  QString title, acceptLabel;
  bool multiple = false;
  whenDialogShows([&](QFileDialog& dialog) {
    title = dialog.windowTitle();
    acceptLabel = dialog.labelText(QFileDialog::Accept);
    multiple = dialog.fileMode() == QFileDialog::ExistingFiles;
    dialog.setDirectory(QString::fromStdString(folder.path().string()));
    // The quotes keep the name with a space whole and separate the two names.
    dialog.findChild<QLineEdit*>("fileNameEdit")->setText("\"b c.txt\" \"a.txt\"");
    // accept() is protected in QFileDialog but public in QDialog; being virtual, it still runs the
    // file dialog's version.
    static_cast<QDialog&>(dialog).accept();  // the dialog checks the names as a click would
  });
  auto chosen = picker.chooseFiles({"Choose files to send to Pixel", "Send"});
  EXPECT_EQ(title, "Choose files to send to Pixel");
  EXPECT_EQ(acceptLabel, "Send");
  EXPECT_TRUE(multiple);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, (std::vector<std::filesystem::path>{folder.path() / "b c.txt", folder.path() / "a.txt"}));

  whenDialogShows([](QFileDialog& dialog) { dialog.reject(); });
  EXPECT_EQ(picker.chooseFiles({"Choose files to send", "Choose"}), std::nullopt);
}

// The dialog starts at home, then where the last files were chosen while that folder is there.
TEST(DialogFilePicker, StartsAtHomeThenInTheFolderLastUsed) {
  testing::TempFolder folder;
  const auto inner = folder.path() / "photos";
  std::filesystem::create_directories(inner);
  std::ofstream(inner / "a.jpg") << "x";
  DialogFilePicker picker(/*nativeDialog=*/false);
  // Notes the folder before then() can change it, so each call reports where the dialog opened,
  // not where it ended.
  const auto startsIn = [&](const std::function<void(QFileDialog&)>& then) {
    QString start;
    whenDialogShows([&](QFileDialog& dialog) {
      start = dialog.directory().absolutePath();
      then(dialog);
    });
    picker.chooseFiles({"Choose files to send", "Choose"});
    return start;
  };
  const QString photos = QString::fromStdString(inner.string());
  EXPECT_EQ(startsIn([&](QFileDialog& dialog) {
              dialog.setDirectory(photos);
              dialog.findChild<QLineEdit*>("fileNameEdit")->setText("a.jpg");
              static_cast<QDialog&>(dialog).accept();
            }),
            QDir::homePath());
  // The accepted choice above moved the start to photos. The same picker must be used throughout,
  // as it carries that memory.
  EXPECT_EQ(startsIn([](QFileDialog& dialog) { dialog.reject(); }), photos);
  std::filesystem::remove_all(inner);
  EXPECT_EQ(startsIn([](QFileDialog& dialog) { dialog.reject(); }), QDir::homePath()) << "a folder gone";
}

}  // namespace
}  // namespace velto
