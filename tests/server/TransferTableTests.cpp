#include <gtest/gtest.h>

#include "server/TransferTable.hpp"

namespace velto {
namespace {

using Completion = TransferTable::Completion;

class TransferTableTest : public ::testing::Test {
 protected:
  TransferTableTest() : table_([this] { return now_; }) {}

  // A transfer "t" with files "a" and "b" and a text "c".
  void insert(std::string id = "t") {
    TransferInfo info{std::move(id), RemoteSender{}, {OfferItem::makeFile("a", "a", 1, "x/y"), OfferItem::makeFile("b", "b", 1, "x/y"), OfferItem::makeText("c", "hi")}};
    table_.insert(Transfer(std::move(info), now_));
  }
  Transfer::FileState state(const std::string& item) { return table_.get("t")->files.at(item).state; }

  Date now_{1000};
  TransferTable table_;
};

TEST_F(TransferTableTest, NewTransferHoldsItsFilesPending) {
  insert();
  const auto transfer = table_.get("t");
  ASSERT_TRUE(transfer);
  EXPECT_EQ(transfer->files.size(), 2u);
  EXPECT_EQ(state("a"), Transfer::FileState::pending);
  EXPECT_EQ(transfer->lastActivity, now_);
  EXPECT_EQ(table_.count(), 1u);
}

TEST_F(TransferTableTest, BeginUploadTakesOnlyAPendingFile) {
  insert();
  now_ = Date{1005};
  EXPECT_TRUE(table_.beginUpload("t", "a"));
  EXPECT_EQ(table_.get("t")->lastActivity, now_);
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
  EXPECT_EQ(table_.get("t")->lastActivity, now_);
  EXPECT_FALSE(table_.beginUpload("t", "b"));  // done is final
}

TEST_F(TransferTableTest, CompletingTheLastFileRemovesTheTransfer) {
  insert();
  EXPECT_EQ(table_.completeUpload("t", "a"), Completion::fileDone);
  EXPECT_EQ(table_.completeUpload("t", "b"), Completion::transferDone);
  EXPECT_FALSE(table_.get("t"));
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
  EXPECT_EQ(table_.get("t")->lastActivity, now_);
  EXPECT_FALSE(table_.beginSave("other", "a", save()));
  EXPECT_TRUE(table_.beginSave("t", "b", save()));
  // A failed save puts its item back without it; a done file keeps it, for a cancel to wait on.
  table_.resetUpload("t", "b");
  EXPECT_FALSE(table_.get("t")->files.at("b").save);
  EXPECT_EQ(table_.completeUpload("t", "a"), Completion::fileDone);
  const auto removed = table_.remove("t");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->files.at("a").save, first);
}

TEST_F(TransferTableTest, ExpiryTakesIdleTransfersWithoutARunningUpload) {
  insert("t");
  insert("u");
  insert("fresh");
  table_.beginUpload("u", "a");
  now_ = Date{2000};
  table_.touch("fresh");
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

}  // namespace
}  // namespace velto
