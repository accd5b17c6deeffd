#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "server/TransferTable.hpp"

namespace velto {
namespace {

using Admission = TransferTable::Admission;
using Completion = TransferTable::Completion;

// Stores the transfer as an offer does, in room reserved for its sender: a paired device's id,
// or the host of a sender without a token.
template <class Sender>
Admission admit(TransferTable& table, Transfer transfer, const Sender& from, bool announcing = false) {
  auto reserved = table.reserve(from, transfer.fileCount());
  if (!reserved) return reserved.admission();
  return table.insert(std::move(transfer), announcing, std::move(reserved));
}

// A transfer of so many files (and a text) from a sender without a token.
Transfer withFiles(std::string id, std::size_t files) {
  TransferInfo info{std::move(id), RemoteSender{}, {OfferItem::makeText("text", "hi")}};
  for (std::size_t i = 0; i < files; ++i) info.items.push_back(OfferItem::makeFile(std::to_string(i), "f", 1, "x/y"));
  return Transfer(info);
}

class TransferTableTest : public ::testing::Test {
 protected:
  TransferTableTest() : table_([this] { return now_; }, bounds_) {}

  // A transfer "t" with files "a" and "b" and a text "c".
  void insert(std::string id = "t", bool announcing = false) {
    TransferInfo info{std::move(id), RemoteSender{}, {OfferItem::makeFile("a", "a", 1, "x/y"), OfferItem::makeFile("b", "b", 1, "x/y"), OfferItem::makeText("c", "hi")}};
    ASSERT_EQ(admit(table_, Transfer(info, now_), "device", announcing), Admission::admitted);
  }
  // The transfer as the table holds it now.
  std::optional<Transfer> held(const std::string& id) { return table_.copyOf(id); }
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

// What the unfinished transfers of one paired device and of all together may hold; a sender
// without a token counts in all.
TEST_F(TransferTableTest, TransfersAreBoundedPerDeviceAndInAll) {
  bounds_ = TransferBounds{.transfersPerDevice = 2, .filesPerDevice = 5, .transfers = 4, .files = 8};
  TransferTable table([this] { return now_; }, bounds_);
  EXPECT_EQ(admit(table, withFiles("1", 2), "a"), Admission::admitted);
  EXPECT_EQ(admit(table, withFiles("2", 4), "a"), Admission::shareFull) << "files of one device";
  EXPECT_EQ(admit(table, withFiles("2", 3), "a"), Admission::admitted);
  EXPECT_EQ(admit(table, withFiles("3", 0), "a"), Admission::shareFull) << "transfers of one device";
  EXPECT_EQ(admit(table, withFiles("4", 1), HostKey::of("192.0.2.1")), Admission::admitted);
  EXPECT_EQ(admit(table, withFiles("5", 3), "b"), Admission::allFull) << "files of all";
  EXPECT_EQ(admit(table, withFiles("5", 1), "b"), Admission::admitted);
  EXPECT_EQ(admit(table, withFiles("6", 0), "c"), Admission::allFull) << "transfers of all";
  EXPECT_EQ(table.fileCount(), 7u);
  table.remove("1");
  EXPECT_TRUE(table.reserve("a", 2));
  EXPECT_EQ(table.completeUpload("5", "0"), Completion::transferDone);
  EXPECT_EQ(table.removeAll().size(), 2u);
  EXPECT_EQ(table.fileCount(), 0u);
  EXPECT_TRUE(table.reserve("a", 5));
}

// Senders without a token, with the receiver's own bounds: each address may hold one offer of
// the largest size, the addresses of one /64 two, all strangers four, and a paired device keeps
// its whole share whatever they hold. Nothing held gives way: past a share the newcomer is
// refused, and another address is still let in.
TEST_F(TransferTableTest, StrangersShareTheirRoomByAddressAndNetwork) {
  struct Step {
    std::string from;  // an address, or "device" for a paired device
    std::size_t files;
    Admission expected;
    int times = 1;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases{
      {"one address cannot take the strangers' room",
       {{"192.0.2.1", 10'000, Admission::admitted}, {"192.0.2.1", 1, Admission::shareFull},
        {"192.0.2.2", 10'000, Admission::admitted}}},
      {"nor with many small offers",
       {{"192.0.2.1", 1, Admission::admitted, 32}, {"192.0.2.1", 1, Admission::shareFull},
        {"192.0.2.2", 1, Admission::admitted}}},
      {"nor can its /64",
       {{"2001:db8:1:2::1", 10'000, Admission::admitted}, {"2001:db8:1:2::2", 10'000, Admission::admitted},
        {"2001:db8:1:2::3", 1, Admission::networkFull}, {"2001:db8:1:3::1", 10'000, Admission::admitted},
        {"192.0.2.1", 10'000, Admission::admitted}}},
      {"a crowd of addresses fills it, never a paired device's share",
       {{"192.0.2.1", 10'000, Admission::admitted}, {"192.0.2.2", 10'000, Admission::admitted},
        {"2001:db8:1:2::1", 10'000, Admission::admitted}, {"2001:db8:1:3::1", 10'000, Admission::admitted},
        {"192.0.2.5", 1, Admission::strangersFull}, {"device", 20'000, Admission::admitted},
        {"device", 1, Admission::shareFull}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    TransferTable table;
    std::vector<TransferTable::Reservation> held;
    for (const auto& step : test.steps) {
      for (int i = 0; i < step.times; ++i) {
        auto reserved = step.from == "device" ? table.reserve("d", step.files)
                                              : table.reserve(HostKey::of(step.from), step.files);
        EXPECT_EQ(reserved.admission(), step.expected) << step.files << " files from " << step.from;
        held.push_back(std::move(reserved));
      }
    }
  }
}

// What a stranger's reservations and transfers hold comes back exactly when they go, once, and
// a reservation moved away gives back nothing of its own.
TEST_F(TransferTableTest, WhatAStrangerHoldsComesBackExactlyWhenItGoes) {
  const auto host = HostKey::of("2001:db8:1:2::1");
  const auto neighbour = HostKey::of("2001:db8:1:2::2");
  auto first = table_.reserve(host, 6'000);
  auto second = table_.reserve(host, 4'000);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(table_.reserve(neighbour, 10'000));  // given back at once
  EXPECT_EQ(table_.reserve(host, 1).admission(), Admission::shareFull);
  ASSERT_EQ(table_.insert(withFiles("t", 6'000), false, std::move(first)), Admission::admitted);
  EXPECT_EQ(held("t")->owner(), ShareHolder::of(host)) << "the reservation's owner is its transfer's";

  auto moved = std::move(second);
  second = {};
  EXPECT_FALSE(table_.reserve(host, 1)) << "a reservation moved away gave back nothing";
  auto neighbours = table_.reserve(neighbour, 10'000);
  ASSERT_TRUE(neighbours);
  EXPECT_EQ(table_.reserve(HostKey::of("2001:db8:1:2::3"), 1).admission(), Admission::networkFull);
  moved = {};
  EXPECT_FALSE(table_.reserve(host, 4'001));
  EXPECT_TRUE(table_.reserve(host, 4'000));
  EXPECT_EQ(table_.fileCount(), 16'000u);

  ASSERT_TRUE(table_.remove("t"));
  neighbours = {};
  EXPECT_EQ(table_.fileCount(), 0u);
  EXPECT_FALSE(table_.reserve(host, 10'001));
  auto whole = table_.reserve(host, 10'000);
  EXPECT_TRUE(whole) << "the address's whole share, no more and no less";
  EXPECT_TRUE(table_.reserve(neighbour, 10'000)) << "and its network's";
}

// Room reserved while the person is asked counts as a transfer of its own: others are turned
// away meanwhile, the reservation becomes its transfer whatever came since, and one that goes
// unused gives its room back. Nothing enters the table without room reserved for it.
TEST_F(TransferTableTest, AReservationHoldsItsRoomUntilItGoesOrBecomesItsTransfer) {
  bounds_ = TransferBounds{.transfersPerDevice = 4, .filesPerDevice = 5, .transfers = 4, .files = 8};
  TransferTable table([this] { return now_; }, bounds_);
  auto first = table.reserve("d", 3);
  ASSERT_TRUE(first);
  auto second = table.reserve("d", 2);
  ASSERT_TRUE(second);
  EXPECT_EQ(table.reserve("d", 1).admission(), Admission::shareFull) << "the reservations hold the device's share";
  EXPECT_EQ(table.insert(withFiles("first", 3), true, std::move(first)), Admission::admitted);
  EXPECT_EQ(table.fileCount(), 5u) << "the reservation became its transfer";
  second = {};
  EXPECT_EQ(table.fileCount(), 3u) << "one that goes gives its room back";
  EXPECT_TRUE(table.reserve("d", 2));
  EXPECT_EQ(table.insert(withFiles("other", 1), false, {}), Admission::unreserved);
  EXPECT_FALSE(table.contains("other"));
}

// While its acceptance is on its way to the peer, a transfer holds the requests that wait for
// it; they go on once it is announced, or once it is gone.
TEST_F(TransferTableTest, WaitersGoOnOnceATransferIsAnnouncedOrGone) {
  EXPECT_FALSE(table_.whenAnnounced("t")) << "no such transfer";
  insert("t", true);
  const auto first = table_.whenAnnounced("t");
  const auto second = table_.whenAnnounced("t");
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->isFired());
  table_.announced("t");
  EXPECT_TRUE(first->isFired() && second->isFired());
  EXPECT_FALSE(table_.whenAnnounced("t")) << "announced";
  EXPECT_TRUE(table_.beginUpload("t", "a"));

  insert("u", true);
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
    ASSERT_EQ(admit(table_, Transfer(info, now_), "device"), Admission::admitted);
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
