/*
 * Checks how a server starts, stops and expires idle transfers, by looking at the incoming folder
 * on disk, the events sent and the server's own state. Tests put transfers straight into the
 * server with holdTransfer rather than offering them over the wire, so that ids and last activity
 * can be chosen. Adding one this way starts no sweeper, so the sweeper tests add their transfers
 * first, then call ensureSweeper() and wait for events.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "ServerFixture.hpp"
#include "kit/VeltoCrypto.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

// The item id f1 is the one UploadingTransferNeverExpires passes to beginUpload, so the two must
// change together.
TransferInfo transferInfo(std::string id) {
  return TransferInfo{std::move(id), RemoteSender{}, {OfferItem::makeFile("f1", "a.txt", 3, "text/plain")}};
}

using VeltoServerTest = ServerFixture;

TEST_F(VeltoServerTest, StartEmptiesAPrivateIncomingFolderAndServesTheIdentity) {
  // A folder with a file inside, so that emptying has to be recursive to remove it.
  fs::create_directories(incoming() / "old-transfer");
  std::ofstream(incoming() / "old-transfer" / "left.part") << "x";
  start();
  EXPECT_TRUE(fs::is_directory(incoming()));
  EXPECT_TRUE(fs::is_empty(incoming()));
  struct stat info {};
  ASSERT_EQ(::lstat(incoming().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  auto client = connect();
  // The identity's id is the SHA-256, in hex, of the certificate the client was shown.
  EXPECT_EQ(VeltoCrypto::sha256Hex(client->peerCertificate()), identity_.id);
  EXPECT_TRUE(server_->isRunning());
  EXPECT_EQ(server_->port(), port_);
}

TEST_F(VeltoServerTest, SymbolicLinkInPlaceOfTheIncomingFolderIsNotFollowed) {
  const auto elsewhere = folder_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "keep") << "x";
  fs::create_directories(incoming().parent_path());
  // The target holds a file, so emptying the folder through the link would delete keep.
  fs::create_directory_symlink(elsewhere, incoming());
  start();
  EXPECT_FALSE(fs::is_symlink(incoming()));
  EXPECT_TRUE(fs::exists(elsewhere / "keep"));
}

TEST_F(VeltoServerTest, SecondStartReturnsTheRunningPortAndTouchesNothing) {
  const auto first = start();
  // Starting empties the folder, so a marker written after the first start survives only if the
  // second skips that step.
  std::ofstream(incoming() / "marker") << "x";
  EXPECT_EQ(server_->start(0, "127.0.0.1"), first);
  EXPECT_TRUE(fs::exists(incoming() / "marker"));
}

TEST_F(VeltoServerTest, StartThatCannotMakeTheFolderFailsAndLeavesNothingRunning) {
  // A file where the incoming folder's parent should be.
  std::ofstream(folder_.path() / "run") << "not a folder";
  // Builds the server without starting it, so the start that throws can stand inside EXPECT_THROW.
  makeServer();
  EXPECT_THROW(server_->start(0, "127.0.0.1"), fs::filesystem_error);
  EXPECT_FALSE(server_->isRunning());
  EXPECT_EQ(server_->port(), std::nullopt);
}

TEST_F(VeltoServerTest, StopEndsEveryTransferThenDeletesTheFolder) {
  makeServer();
  server_->stop();
  EXPECT_TRUE(events().empty());  // not running: nothing happens

  start();
  holdTransfer(Transfer(transferInfo("t1")));
  holdTransfer(Transfer(transferInfo("t2")));
  auto client = connect();
  server_->stop();
  // The count is told once, after both transfers have ended, not after each.
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"transferEnded", "transferEnded", "activeTransfersChanged"}));
  const auto all = events();
  // Ids are not compared, which leaves open the order in which the two transfers end.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(std::get<ReceiverEvent::TransferEnded>(all[i].value).reason, "stopped");
  EXPECT_EQ(std::get<ReceiverEvent::ActiveTransfersChanged>(all[2].value).count, 0);
  EXPECT_FALSE(fs::exists(incoming()));
  EXPECT_FALSE(server_->isRunning());
  EXPECT_EQ(server_->activeTransferCount(), 0);
  EXPECT_TRUE(client->closedByPeer());

  // It starts again, wherever the system puts it.
  EXPECT_GT(start(), 0);
  EXPECT_TRUE(fs::is_directory(incoming()));
  EXPECT_TRUE(connect()->roundTrip(httpRequest("GET", "/v1/info")));
}

class SweeperTest : public ServerFixture {
 protected:
  void SetUp() override {
    // Passes come every 30 ms while expiry takes 60 seconds: an age of 61 is already over the
    // limit, and an age of 1 stays well under it for the whole test.
    options_.sweepInterval = std::chrono::milliseconds(30);
    options_.transferExpiry = std::chrono::seconds(60);
    start();
  }
  // A transfer last active `age` seconds ago, with a folder of its own.
  void addTransfer(const std::string& id, double age) {
    holdTransfer(Transfer(transferInfo(id), Date::now().adding(-age)));
    fs::create_directories(incoming() / id);
  }
};

TEST_F(SweeperTest, IdleTransferExpiresAtTheNextPass) {
  addTransfer("idle", 61);
  addTransfer("busy", 1);
  server_->ensureSweeper();
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"transferEnded", "activeTransfersChanged"}));
  EXPECT_EQ(std::get<ReceiverEvent::TransferEnded>(events()[0].value).transferID, "idle");
  EXPECT_EQ(std::get<ReceiverEvent::TransferEnded>(events()[0].value).reason, "expired");
  EXPECT_EQ(std::get<ReceiverEvent::ActiveTransfersChanged>(events()[1].value).count, 1);
  EXPECT_FALSE(fs::exists(incoming() / "idle"));
  EXPECT_TRUE(fs::exists(incoming() / "busy"));
  // Passes that remove nothing send nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // The 150 ms wait leaves room for about five passes.
  EXPECT_EQ(events().size(), 2u);
}

TEST_F(SweeperTest, SweeperEndsWithTheLastTransferAndComesBackWithTheNext) {
  addTransfer("first", 61);
  server_->ensureSweeper();
  ASSERT_TRUE(waitForEvents(2));
  // The pass that emptied the table ends the sweeper: only then may the next transfer come.
  for (int i = 0; i < 3000 && server_->sweeping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop gives up after 3000 waits of 10 ms, about 30 seconds, so a sweeper that never ends
  // fails here instead of hanging the test.
  ASSERT_FALSE(server_->sweeping());
  addTransfer("second", 61);
  EXPECT_FALSE(server_->sweeping()) << "no sweeper runs while none was asked for";
  EXPECT_EQ(events().size(), 2u);
  server_->ensureSweeper();
  // Events add up over the test: two from the first transfer and two from the second, whose end is
  // at index 2.
  ASSERT_TRUE(waitForEvents(4));
  EXPECT_EQ(std::get<ReceiverEvent::TransferEnded>(events()[2].value).transferID, "second");
}

TEST_F(SweeperTest, UploadingTransferNeverExpires) {
  addTransfer("uploading", 61);
  ASSERT_TRUE(server_->transfers().beginUpload("uploading", "f1"));
  // Its upload began long ago: the table's own clock stamped it now.
  auto transfer = server_->transfers().remove("uploading");
  ASSERT_TRUE(transfer);
  // At 1000 seconds against a limit of 60, age alone would expire it; only the upload begun above
  // keeps it.
  transfer->lastActivity = Date::now().adding(-1000);
  holdTransfer(std::move(*transfer));
  server_->ensureSweeper();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(server_->activeTransferCount(), 1);
}

}  // namespace
}  // namespace velto::testing
