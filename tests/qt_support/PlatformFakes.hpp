#pragma once

// Fakes of the platform interfaces for unit tests of what is built on them. Each keeps its
// state in public members or plain setters, so that a test can set it up and read what
// happened.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QList>
#include <QMimeData>
#include <QUrl>

#include "platform/qt/Clipboard.hpp"
#include "platform/qt/FilePicker.hpp"
#include "platform/qt/IdleSource.hpp"
#include "platform/qt/LoginItem.hpp"
#include "platform/qt/PasteAccess.hpp"
#include "platform/qt/SecureInputProbe.hpp"
#include "platform/qt/SessionState.hpp"
#include "platform/qt/Updater.hpp"
#include "platform/qt/Workspace.hpp"

namespace velto::testing {

// A clipboard in memory. simulateCopy stands for another program's copy. Like a desktop that
// turns writes down or answers them later, it may keep what it holds (`refusesWrites`) or hold
// its word on a write until answerWrites (`answersLater`).
class FakeClipboard final : public Clipboard {
 public:
  int changeCount() const override { return changeCount_; }
  const QMimeData* contents() const override { return contents_.get(); }
  int write(std::unique_ptr<QMimeData> data) override {
    if (!refusesWrites) contents_ = std::move(data);
    ownWrite_ = ++changeCount_;
    for (auto& done : std::exchange(unanswered_, {})) done(true);
    return changeCount_;
  }
  std::optional<int> ownWriteChangeCount() const override { return ownWrite_; }
  std::optional<std::string> watchLimit() const override { return limit; }
  void whenWritten(int changeCount, std::function<void(bool took)> done) override {
    if (changeCount != ownWrite_) return done(true);
    if (answersLater) return unanswered_.push_back(std::move(done));
    done(!refusesWrites);
  }
  // Gives the word held back on the last write.
  void answerWrites() {
    for (auto& done : std::exchange(unanswered_, {})) done(!refusesWrites);
  }

  bool reportsChanges() const override { return reporting; }
  void setChangeHandler(std::function<void()> handler) override { changed_ = std::move(handler); }

  void simulateCopy(std::unique_ptr<QMimeData> data) {
    contents_ = std::move(data);
    ++changeCount_;
    if (reporting && changed_) changed_();
  }

  // Whether copies are reported as they happen (X11) or must be polled for.
  bool reporting = false;
  bool refusesWrites = false;
  bool answersLater = false;
  std::optional<std::string> limit;

 private:
  std::vector<std::function<void(bool)>> unanswered_;
  std::function<void()> changed_;
  int changeCount_ = 0;
  std::optional<int> ownWrite_;
  std::unique_ptr<QMimeData> contents_;
};

class FakeSessionState final : public SessionState {
 public:
  bool asleep() const override { return asleep_; }
  bool screenLocked() const override { return screenLocked_; }

  void setAsleep(bool asleep) {
    if (asleep_ == asleep) return;
    asleep_ = asleep;
    Q_EMIT asleepChanged(asleep);
  }
  void setScreenLocked(bool locked) { screenLocked_ = locked; }

 private:
  bool asleep_ = false;
  bool screenLocked_ = false;
};

class FakeIdleSource final : public IdleSource {
 public:
  std::chrono::milliseconds idleTime() const override { return idle; }
  std::chrono::milliseconds idle{0};
};

class FakeSecureInputProbe final : public SecureInputProbe {
 public:
  bool secureInputActive() const override { return active; }
  bool active = false;
};

class FakePasteAccess final : public PasteAccess {
 public:
  Behaviour behaviour() const override { return value; }
  Behaviour value = Behaviour::alwaysAllow;
};

// Fails every change with `failure` while it is set.
class FakeLoginItem final : public LoginItem {
 public:
  bool isEnabled() const override { return enabled; }
  void setEnabled(bool on) override {
    ++changes;
    if (failure) throw LoginItemError(*failure);
    enabled = on;
  }
  bool enabled = false;
  std::optional<std::string> failure;
  int changes = 0;
};

// Drives the framework's reports as a real update framework would make them.
class FakeUpdater final : public Updater {
 public:
  explicit FakeUpdater(Notifier* notifier = nullptr) : Updater(notifier) {}

  bool canCheckForUpdates() const override { return canCheck; }
  void checkForUpdates() override { ++checks; }

  // A scheduled check found an update; in focus, the framework shows its own window.
  void findScheduled(const QString& version, bool inImmediateFocus) {
    updateFound(version, inImmediateFocus, false);
  }
  // A check the user started found an update (the framework shows it itself).
  void findByUser(const QString& version) { updateFound(version, false, true); }
  void attend() { updateAttended(); }
  void endSession() { updateSessionEnded(); }

  bool canCheck = true;
  int checks = 0;
};

class FakeWorkspace final : public Workspace {
 public:
  bool open(const QUrl& url) override {
    opened.append(url);
    return openSucceeds;
  }
  void reveal(const std::filesystem::path& file) override { revealed.push_back(file); }
  std::filesystem::path downloads() const override { return downloadsFolder; }

  QList<QUrl> opened;
  std::vector<std::filesystem::path> revealed;
  std::filesystem::path downloadsFolder = "/nonexistent/Downloads";
  bool openSucceeds = true;
};

// Answers each request with the next queued answer (none: cancelled).
class FakeFilePicker final : public FilePicker {
 public:
  std::optional<std::vector<std::filesystem::path>> chooseFiles(const Request& request) override {
    requests.push_back(request);
    if (answers.empty()) return std::nullopt;
    // Handed over as a plain list: GCC 12 at -O2 takes a moved-from optional list for uninitialised.
    const bool answered = answers.front().has_value();
    std::vector<std::filesystem::path> files = answered ? std::move(*answers.front()) : std::vector<std::filesystem::path>{};
    answers.pop_front();
    if (!answered) return std::nullopt;
    return files;
  }
  std::deque<std::optional<std::vector<std::filesystem::path>>> answers;
  std::vector<Request> requests;
};

}  // namespace velto::testing
