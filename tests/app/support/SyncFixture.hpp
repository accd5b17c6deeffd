/*
 * Builds a MacClipboardSync wired to fakes and gives tests the moves around it: copying as another
 * program, receiving a peer's item, asking a hook and reading what was pushed. Work runs on
 * `main`, so a test sees results once start(), receive() or ask() has run that runtime. The sync's
 * notices and notifications are collected in vectors, and its wall time is the plain field `wall`.
 * SetUp builds the sync without starting it, so a test can adjust the fakes before it calls
 * start().
 */
#pragma once

// Before any Qt header: Qt's "emit" macro would otherwise empty the runtime's Signal::emit.
#include "ClipboardSyncFakes.hpp"
#include "app/clipboard/MacClipboardSync.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QMimeData>
#include <QUrl>

#include "LogCapture.hpp"
#include "PlatformFakes.hpp"
#include "TempFolder.hpp"
#include "TestRuntime.hpp"
#include "kit/Velto.hpp"
#include "server/Reply.hpp"

namespace velto::testing {

// A clipboard sync on the manual clock over fakes of the desktop, the hub and the peers.
class SyncFixture : public IsolatedHome {
 protected:
  void SetUp() override {
    IsolatedHome::SetUp();
    std::filesystem::create_directories(root() / "fetched");
    fetcher = std::make_shared<FakeRepFetcher>(root() / "fetched");
    sync = makeSync();
  }
  void TearDown() override {
    sync.reset();
    IsolatedHome::TearDown();
  }

  // The callbacks capture the fixture and read or fill its fields when called, so a test that
  // moves `wall` changes the time the sync sees without building it again. A sync made here must
  // not outlive the fixture.
  std::unique_ptr<MacClipboardSync> makeSync() {
    MacClipboardSync::Options options;
    options.wallMillis = [this] { return wall; };
    auto made = std::make_unique<MacClipboardSync>(main.runtime, core,
                                                   MacClipboardSync::Desktop{clipboard, session, idle, secureInput, pasteAccess},
                                                   fetcher, options);
    made->onNotice = [this](const std::string& text) { notices.push_back(text); };
    made->postNotification = [this](const NotificationRequest& request) { notifications.push_back(request); };
    return made;
  }

  void start() {
    sync->start();
    main.runUntilIdle();
  }

  // Another program's copy.
  void copyText(const QString& text, const QString& html = {}) {
    auto mime = std::make_unique<QMimeData>();
    mime->setText(text);
    if (!html.isEmpty()) mime->setHtml(html);
    clipboard.simulateCopy(std::move(mime));
  }
  void copyFiles(const std::vector<std::filesystem::path>& files) {
    QList<QUrl> urls;
    for (const auto& file : files) urls.append(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls(urls);
    clipboard.simulateCopy(std::move(mime));
  }
  std::filesystem::path makeFile(const std::string& name, std::size_t size = 3) {
    const auto file = root() / "files" / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(size, 'x');
    return file;
  }

  // Gives one text per push, in push order, for one device or, with an empty ID, for all. A push
  // without reps, or whose first rep has no text, still adds an empty string, so the count matches
  // the pushes.
  std::vector<std::string> pushedTexts(const std::string& deviceID = {}) const {
    std::vector<std::string> texts;
    for (const auto& push : core.peers.pushes)
      if (deviceID.empty() || push.deviceID == deviceID)
        texts.push_back(push.item.reps.empty() ? "" : push.item.reps.front().text.value_or(""));
    return texts;
  }

  QString clipboardText() const { return clipboard.contents() ? clipboard.contents()->text() : QString(); }

  // An item of a peer, made at `ts`.
  static ClipboardItem peerItem(const KnownDevice& from, std::int64_t ts, std::vector<ClipRep> reps) {
    static int next = 0;
    return ClipboardItem("item-" + std::to_string(++next), from.id, ts, std::move(reps));
  }

  ClipboardApplyResult receive(const ClipboardItem& item, const KnownDevice& from, bool announce = true) {
    // The result is shared with the coroutine, so one that finishes after the wait has given up
    // doesn't write to a dead local. A wait that gives up fails the test and returns notSyncing,
    // which then says nothing about the sync.
    auto result = std::make_shared<std::optional<ClipboardApplyResult>>();
    Task task = main.runtime.spawn([this, item, from, announce, result]() -> asio::awaitable<void> {
      auto receiving = sync->receive(item, from, announce);
      *result = co_await std::move(receiving);
    });
    EXPECT_TRUE(main.runUntil([&] { return result->has_value(); }));
    return result->value_or(ClipboardApplyResult::notSyncing);
  }

  // Asks a hook and waits for its answer.
  template <class T, class Ask>
  std::optional<T> ask(Ask ask) {
    auto state = std::make_shared<ReplyState<T>>();
    ask(Reply<T>(state));
    std::optional<T> answer;
    EXPECT_TRUE(main.runUntil([&] { return (answer = state->take()).has_value(); }));
    return answer;
  }

  TestRuntime main;
  FakeClipboard clipboard;
  FakeSessionState session;
  FakeIdleSource idle;
  FakeSecureInputProbe secureInput;
  FakePasteAccess pasteAccess;
  FakeSyncCore core;
  std::shared_ptr<FakeRepFetcher> fetcher;
  std::int64_t wall = 1'700'000'000'000;
  std::vector<std::string> notices;
  std::vector<NotificationRequest> notifications;
  LogCapture log{"clipboard"};
  // Declared last, so it is destroyed before the fakes it was built over, even if TearDown hasn't
  // reset it.
  std::unique_ptr<MacClipboardSync> sync;
};

}  // namespace velto::testing
