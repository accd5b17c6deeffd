/*
 * Checks the small values that travel through the receiver's hooks (sender, prompts, saved file,
 * event names) and then the hook that moves a finished part file into a folder. The move test uses
 * a pool with a single thread. It first waits for the answer to each save, then blocks that
 * thread, so that it can see a reply before the move ran and cancel it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "AsyncTestSupport.hpp"
#include "TempFolder.hpp"
#include "server/OfferPrompt.hpp"
#include "server/PairPrompt.hpp"
#include "server/ReceiverHooks.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

TEST(RemoteSender, DisplayNamePrefersTheKnownRecord) {
  RemoteSender sender;
  EXPECT_EQ(sender.displayName(), "Unknown device");
  sender.name = "Sent";
  EXPECT_EQ(sender.displayName(), "Sent");
  KnownDevice known;
  known.name = "Paired";
  known.localName = "";
  sender.known = known;
  EXPECT_TRUE(sender.isKnown());
  EXPECT_EQ(sender.displayName(), "Paired");
  sender.known->localName = "Mine";
  EXPECT_EQ(sender.displayName(), "Mine");
  // An empty name in the record still wins over the name that was sent: once a record is there,
  // neither "Sent" nor "Unknown device" comes back.
  sender.known->name = "";
  sender.known->localName.reset();
  EXPECT_EQ(sender.displayName(), "");
}

TEST(PairPrompt, PlatformMatchesTheRawValueExactly) {
  PairPrompt prompt;
  prompt.platformName = "android";
  EXPECT_EQ(prompt.platform(), DevicePlatform::android);
  for (const std::string other : {"Android", "", "linux"}) {
    prompt.platformName = other;
    EXPECT_EQ(prompt.platform(), std::nullopt) << other;
  }
}

TEST(OfferPrompt, TotalSizeAddsSizesAndNeverOverflows) {
  OfferPrompt prompt;
  prompt.items = {OfferItem::makeText("t", "x"), OfferItem::makeURL("u", "https://a")};
  EXPECT_EQ(prompt.totalSize(), 0);
  prompt.items.push_back(OfferItem::makeFile("a", "a", 5, "x/y"));
  prompt.items.push_back(OfferItem::makeFile("b", "b", 7, "x/y"));
  EXPECT_EQ(prompt.totalSize(), 12);
  // 12 + INT64_MAX does not fit in 64 bits; the sum stays at the largest value instead of wrapping
  // to a negative one.
  prompt.items.push_back(OfferItem::makeFile("c", "c", INT64_MAX, "x/y"));
  EXPECT_EQ(prompt.totalSize(), INT64_MAX);
}

TEST(SavedFile, ClipboardURLFallsBackToThePasteURL) {
  EXPECT_EQ(SavedFile{}.clipboardURL(), std::nullopt);
  EXPECT_EQ((SavedFile{std::nullopt, true, fs::path("/p")}.clipboardURL()), fs::path("/p"));
  EXPECT_EQ((SavedFile{fs::path("/u"), false, fs::path("/p")}.clipboardURL()), fs::path("/u"));
}

TEST(ReceiverEvent, CaseNamesAreTheProtocolNames) {
  EXPECT_EQ((ReceiverEvent{ReceiverEvent::URLReceived{}}.caseName()), "urlReceived");
  EXPECT_EQ((ReceiverEvent{ReceiverEvent::ActiveTransfersChanged{}}.caseName()), "activeTransfersChanged");
  EXPECT_EQ((ReceiverEvent{ReceiverEvent::TransferAccepted{}}.caseName()), "transferAccepted");
}

TEST(ReceiverHooks, SaveIntoMovesUnderAFreeSafeNameOffTheCallersThread) {
  TempFolder folder;
  const auto target = folder.path() / "Downloads";
  asio::thread_pool pool(1);
  auto hook = ReceiverHooks::saveInto(target, pool.get_executor());
  // Of the two optionals in the result, the outer one tells whether an answer came and the inner
  // one whether a file was saved.
  const auto save = [&](const fs::path& file, const OfferItem& item) {
    return answerTo<std::optional<SavedFile>>(
        [&](Reply<std::optional<SavedFile>> reply) { hook(file, item, RemoteSender{}, reply); });
  };
  // The stream is a temporary, so the file is written and closed before its path is handed on.
  const auto part = [&](const std::string& name) {
    const auto path = folder.path() / name;
    std::ofstream(path) << name;
    return path;
  };
  // An item without any name is placed as "file".
  OfferItem unnamed = OfferItem::makeFile("1", "", 1, "x/y");
  unnamed.name.reset();
  const auto first = save(part("one.part"), unnamed);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->url, target / "file");
  EXPECT_FALSE((*first)->savedToPhotos);
  EXPECT_FALSE((*first)->pasteURL);
  const auto second = save(part("two.part"), OfferItem::makeFile("2", "report.pdf", 1, "x/y"));
  // Same name as the item before: the earlier file stays and this one gets " (1)" before its
  // extension.
  const auto third = save(part("three.part"), OfferItem::makeFile("3", "report.pdf", 1, "x/y"));
  ASSERT_TRUE(second && *second && third && *third);
  EXPECT_EQ((*second)->url, target / "report.pdf");
  EXPECT_EQ((*third)->url, target / "report (1).pdf");
  EXPECT_FALSE(fs::exists(folder.path() / "three.part"));
  // A move that fails answers "not saved".
  const auto missing = save(folder.path() / "missing.part", OfferItem::makeFile("4", "x", 1, "x/y"));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  // The hook only hands the move on: the caller's thread never waits for it.
  std::promise<void> release;
  // Holds the pool's only thread, so a move queued after this cannot start before `release` is
  // set.
  asio::post(pool, [blocked = release.get_future().share()] { blocked.wait(); });
  auto state = std::make_shared<ReplyState<std::optional<SavedFile>>>();
  hook(part("four.part"), OfferItem::makeFile("5", "later.txt", 1, "x/y"), RemoteSender{},
       Reply<std::optional<SavedFile>>(state));
  EXPECT_FALSE(state->answered().isFired());
  // Cancelled before the pool came to it: answered at once, without waiting for a thread, and
  // nothing is placed.
  state->cancel();
  ASSERT_TRUE(state->answered().isFired());
  EXPECT_EQ(state->take(), std::optional<std::optional<SavedFile>>(std::optional<SavedFile>()));
  release.set_value();
  // The release has to come first, or this join would wait forever. Only after the join do the
  // checks below prove anything, as the queued work has then had its turn.
  pool.join();
  EXPECT_FALSE(fs::exists(target / "later.txt"));
  EXPECT_TRUE(fs::exists(folder.path() / "four.part"));
}

}  // namespace
}  // namespace velto::testing
