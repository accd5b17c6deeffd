#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "server/TransferTable.hpp"

namespace velto {
namespace {

using Completion = TransferTable::Completion;

class TransferTableTest : public ::testing::Test {
 protected:
  TransferTableTest() : table_([this] { return now_; }, bounds_) {}

  // A transfer "t" with files "a" and "b" and a text "c".
  void insert(std::string id = "t") {
    TransferInfo info{std::move(id), RemoteSender{}, {OfferItem::makeFile("a", "a", 1, "x/y"), OfferItem::makeFile("b", "b", 1, "x/y"), OfferItem::makeText("c", "hi")}};
    table_.insert(Transfer(info, now_));
  }
  // The transfer as the table holds it, seen whole: taken out and put back as it was.
  std::optional<Transfer> held(const std::string& id) {
    auto transfer = table_.remove(id);
    if (transfer) table_.insert(Transfer(*transfer));
    return transfer;
  }
  Transfer::FileState state(const std::string& item) { return *held("t")->state(item); }

  Date now_{1000};
  TransferBounds bounds_;
  TransferTable table_;
};

TEST_F(TransferTableTest, NewTransferHoldsItsFilesPending) {
  insert();
  const auto transfer = held("t");
  ASSERT_TRUE(transfer);
  EXPECT_EQ(transfer->fileCount(), 2u);
  EXPECT_FALSE(transfer->state("c")) << "texts were delivered at acceptance";
  EXPECT_EQ(state("a"), Transfer::FileState::pending);
  EXPECT_EQ(transfer->lastActivity, now_);
  EXPECT_EQ(table_.count(), 1u);
}

TEST_F(TransferTableTest, BeginUploadTakesOnlyAPendingFile) {
  insert();
  now_ = Date{1005};
  EXPECT_TRUE(table_.beginUpload("t", "a"));
  EXPECT_EQ(held("t")->lastActivity, now_);
  EXPECT_FALSE(table_.beginUpload("t", "a"));  // uploading
  EXPECT_FALSE(table_.beginUpload("t", "c"));  // a text
  EXPECT_FALSE(table_.beginUpload("t", "A"));  // ids are exact
  EXPECT_FALSE(table_.beginUpload("other", "a"));
  table_.resetUpload("t", "a");
  EXPECT_EQ(state("a"), Transfer::FileState::pending);
  EXPECT_TRUE(table_.beginUpload("t", "a"));
}

TEST_F(TransferTableTest, ResetLeavesPendingAndDoneAloneButRefreshes) {
  insert();
  table_.resetUpload("t", "a");
  EXPECT_EQ(state("a"), Transfer::FileState::pending);
  EXPECT_EQ(table_.completeUpload("t", "b"), Completion::fileDone);
  now_ = Date{1010};
  table_.resetUpload("t", "b");
  EXPECT_EQ(state("b"), Transfer::FileState::done);
  EXPECT_EQ(held("t")->lastActivity, now_);
  EXPECT_FALSE(table_.beginUpload("t", "b"));  // done is final
}

TEST_F(TransferTableTest, CompletingTheLastFileRemovesTheTransfer) {
  insert();
  EXPECT_EQ(table_.completeUpload("t", "a"), Completion::fileDone);
  EXPECT_EQ(table_.completeUpload("t", "b"), Completion::transferDone);
  EXPECT_FALSE(table_.contains("t"));
  EXPECT_EQ(table_.completeUpload("t", "b"), Completion::transferGone);
  EXPECT_FALSE(table_.touch("t"));
}

TEST_F(TransferTableTest, ASaveIsHeldFromItsHandOverUntilItsItemIsPutBack) {
  const auto save = [] { return std::make_shared<PendingSave>(std::make_shared<ReplyState<int>>()); };
  insert();
  EXPECT_FALSE(table_.beginSave("t", "a", save()));  // not uploading
  ASSERT_TRUE(table_.beginUpload("t", "a"));
  ASSERT_TRUE(table_.beginUpload("t", "b"));
  const auto first = save();
  now_ = Date{1020};
  EXPECT_TRUE(table_.beginSave("t", "a", first));
  EXPECT_EQ(held("t")->lastActivity, now_);
  EXPECT_FALSE(table_.beginSave("other", "a", save()));
  EXPECT_TRUE(table_.beginSave("t", "b", save()));
  // A failed save puts its item back without it; a done file keeps it, for a cancel to wait on.
  table_.resetUpload("t", "b");
  EXPECT_FALSE(held("t")->save("b"));
  EXPECT_EQ(table_.completeUpload("t", "a"), Completion::fileDone);
  const auto removed = table_.remove("t");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->save("a"), first);
  EXPECT_EQ(removed->saves(), std::vector<std::shared_ptr<PendingSave>>{first});
}

TEST_F(TransferTableTest, ExpiryTakesIdleTransfersWithoutARunningUpload) {
  insert("t");
  insert("u");
  insert("fresh");
  table_.beginUpload("u", "a");
  now_ = Date{2000};
  table_.touch("fresh");
  // A look at an item is no activity.
  EXPECT_EQ(table_.fileState("t", "a"), Transfer::FileState::pending);
  const auto expired = table_.removeExpired(Date{1500});
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].id(), "t");
  EXPECT_EQ(table_.count(), 2u);
  // A transfer last active exactly at the cut-off stays.
  EXPECT_TRUE(table_.removeExpired(Date{2000}).empty());
  EXPECT_EQ(table_.removeAll().size(), 2u);
  EXPECT_TRUE(table_.removeAll().empty());
}

TEST_F(TransferTableTest, InsertReplacesAndRemoveReturnsTheEntry) {
  insert();
  table_.completeUpload("t", "a");
  insert();
  EXPECT_EQ(state("a"), Transfer::FileState::pending);
  const auto removed = table_.remove("t");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->id(), "t");
  EXPECT_FALSE(table_.remove("t"));
}

// A file item comes back as it was offered, whatever it left out; of two with one id, the first.
TEST_F(TransferTableTest, FileItemsComeBackAsOffered) {
  OfferItem bare;
  bare.id = "bare";
  const TransferInfo info{"t", RemoteSender{}, {OfferItem::makeFile("z", "zed.txt", 7, "text/plain"), bare,
                                                OfferItem::makeFile("a", "", 0, "x/y"), OfferItem::makeText("t", "hi"),
                                                OfferItem::makeFile("z", "second.txt", 9, "text/plain")}};
  const Transfer transfer(info, now_);
  EXPECT_EQ(transfer.fileCount(), 3u);
  EXPECT_EQ(transfer.file("z"), info.items[0]);
  EXPECT_EQ(transfer.file("bare"), bare);
  EXPECT_EQ(transfer.file("a"), info.items[2]);
  EXPECT_FALSE(transfer.file("t"));
  EXPECT_FALSE(transfer.file("Z"));
  EXPECT_FALSE(transfer.file(""));
}

// What the unfinished transfers of one paired device and of all together may hold. A transfer
// that replaces one of its id counts only once.
TEST_F(TransferTableTest, TransfersAreBoundedPerDeviceAndInAll) {
  using Admission = TransferTable::Admission;
  bounds_ = TransferBounds{.transfersPerDevice = 2, .filesPerDevice = 5, .transfers = 4, .files = 8};
  TransferTable table([this] { return now_; }, bounds_);
  const auto from = [](std::string device, std::string id, int files) {
    RemoteSender sender;
    sender.id = device;
    if (!device.empty()) sender.known = KnownDevice(device, device, DevicePlatform::android, "i", "p", {}, false, Date{0});
    TransferInfo info{std::move(id), sender, {}};
    for (int i = 0; i < files; ++i) info.items.push_back(OfferItem::makeFile(std::to_string(i), "f", 1, "x/y"));
    return Transfer(info);
  };
  EXPECT_EQ(table.insert(from("a", "1", 2)), Admission::admitted);
  EXPECT_EQ(table.insert(from("a", "2", 4)), Admission::deviceFull) << "files of one device";
  EXPECT_EQ(table.insert(from("a", "2", 3)), Admission::admitted);
  EXPECT_EQ(table.insert(from("a", "3", 1)), Admission::deviceFull) << "transfers of one device";
  EXPECT_FALSE(table.reserve("a", 1)) << "no room to reserve";
  EXPECT_EQ(table.insert(from("a", "2", 1)), Admission::admitted) << "replaces its own";
  EXPECT_EQ(table.insert(from("", "4", 4)), Admission::admitted) << "senders without a token count as one";
  EXPECT_EQ(table.insert(from("b", "5", 2)), Admission::allFull) << "files of all";
  EXPECT_EQ(table.insert(from("b", "5", 1)), Admission::admitted);
  EXPECT_EQ(table.insert(from("c", "6", 0)), Admission::allFull) << "transfers of all";
  EXPECT_EQ(table.fileCount(), 8u);
  table.remove("1");
  EXPECT_TRUE(table.reserve("a", 2));
  EXPECT_EQ(table.completeUpload("5", "0"), Completion::transferDone);
  EXPECT_EQ(table.removeAll().size(), 2u);
  EXPECT_EQ(table.fileCount(), 0u);
  EXPECT_TRUE(table.reserve("a", 5));
}

// Room reserved while the person is asked counts as a transfer of its own: others are turned
// away meanwhile, the reservation becomes its transfer whatever came since, and one that goes
// unused gives its room back.
TEST_F(TransferTableTest, AReservationHoldsItsRoomUntilItGoesOrBecomesItsTransfer) {
  using Admission = TransferTable::Admission;
  bounds_ = TransferBounds{.transfersPerDevice = 4, .filesPerDevice = 5, .transfers = 4, .files = 8};
  TransferTable table([this] { return now_; }, bounds_);
  const auto stranger = [](std::string id, int files) {
    TransferInfo info{std::move(id), RemoteSender{}, {}};
    for (int i = 0; i < files; ++i) info.items.push_back(OfferItem::makeFile(std::to_string(i), "f", 1, "x/y"));
    return Transfer(info);
  };
  auto first = table.reserve("", 3);
  ASSERT_TRUE(first);
  auto second = table.reserve("", 2);
  ASSERT_TRUE(second);
  EXPECT_FALSE(table.reserve("", 1)) << "the reservations hold the strangers' share";
  EXPECT_EQ(table.insert(stranger("other", 1)), Admission::deviceFull) << "as transfers do";
  EXPECT_EQ(table.insert(stranger("first", 3), true, std::move(first)), Admission::admitted);
  EXPECT_EQ(table.fileCount(), 5u) << "the reservation became its transfer";
  second = {};
  EXPECT_EQ(table.fileCount(), 3u) << "one that goes gives its room back";
  EXPECT_TRUE(table.reserve("", 2));
}

// While its acceptance is on its way to the peer, a transfer holds the requests that wait for
// it; they go on once it is announced, or once it is gone.
TEST_F(TransferTableTest, WaitersGoOnOnceATransferIsAnnouncedOrGone) {
  EXPECT_FALSE(table_.whenAnnounced("t")) << "no such transfer";
  const TransferInfo info{"t", RemoteSender{}, {OfferItem::makeFile("a", "a", 1, "x/y")}};
  table_.insert(Transfer(info, now_), true);
  const auto first = table_.whenAnnounced("t");
  const auto second = table_.whenAnnounced("t");
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->isFired());
  table_.announced("t");
  EXPECT_TRUE(first->isFired() && second->isFired());
  EXPECT_FALSE(table_.whenAnnounced("t")) << "announced";
  EXPECT_TRUE(table_.beginUpload("t", "a"));

  table_.insert(Transfer(TransferInfo{"u", RemoteSender{}, info.items}, now_), true);
  const auto waiting = table_.whenAnnounced("u");
  ASSERT_TRUE(waiting);
  table_.remove("u");
  EXPECT_TRUE(waiting->isFired());
}

// Memory goes back once after many files have mostly gone, not after each transfer.
TEST_F(TransferTableTest, ABurstEndsOnceMostOfItsFilesHaveGone) {
  TransferInfo info{"", RemoteSender{}, {}};
  for (int i = 0; i < 5'000; ++i) info.items.push_back(OfferItem::makeFile(std::to_string(i), "f", 1, "x/y"));
  for (const auto* id : {"1", "2", "3"}) {
    info.id = id;
    table_.insert(Transfer(info, now_));
  }
  EXPECT_FALSE(table_.burstEnded());
  table_.remove("1");
  table_.remove("2");
  EXPECT_FALSE(table_.burstEnded()) << "a third still held";
  table_.remove("3");
  EXPECT_TRUE(table_.burstEnded());
  EXPECT_FALSE(table_.burstEnded()) << "once";
}

}  // namespace
}  // namespace velto
