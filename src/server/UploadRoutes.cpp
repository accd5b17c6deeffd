#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>

#include <spdlog/spdlog.h>

#include "platform/Ascii.hpp"
#include "platform/BurstLog.hpp"
#include "platform/FileDescriptor.hpp"
#include "platform/Logging.hpp"
#include "server/AwaitReply.hpp"
#include "server/ErrorCode.hpp"
#include "server/PeerHeaders.hpp"
#include "server/PendingSave.hpp"
#include "server/ReceiverResponses.hpp"
#include "server/UploadRoom.hpp"
#include "server/VeltoServer.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

// A progress event after each this many bytes of a file.
constexpr std::int64_t progressStep = 524'288;
// Bodies reach the disk in pieces of this size: a few TLS records for each system call, few
// enough that the piece is still in the cache when it is written.
constexpr std::size_t diskWriteBytes = 65'536;
// A running upload marks its transfer active at most this often.
constexpr auto touchInterval = std::chrono::seconds(5);

// The part file of one upload attempt: a name of its own per attempt, so that two attempts
// never share a file. Removed on every way out unless it was handed on.
class PartFile {
 public:
  explicit PartFile(fs::path path) : path_(std::move(path)) {}
  ~PartFile() {
    if (!handedOn_) discard();
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // The folder is private to this user, so the file takes the usual permissions, which it
  // keeps where the save hook puts it. The file takes its room on the disk as its bytes come,
  // counted against `claim` until then.
  std::error_code create(UploadRoom::Claim claim) {
    claim_ = std::move(claim);
    buffer_.reserve(diskWriteBytes);
    std::error_code error;
    fs::create_directories(path_.parent_path(), error);
    if (error) return error;
    file_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file_.isOpen()) return lastSystemError();
    return {};
  }
  // Bodies arrive a TLS record (16 KiB at most) at a time: they are gathered in a buffer of
  // `diskWriteBytes` bytes, kept for the whole upload, and written a piece at a time.
  std::error_code write(const Bytes& bytes) {
    if (buffer_.size() + bytes.size() > diskWriteBytes)
      if (const auto error = flush()) return error;
    if (bytes.size() >= diskWriteBytes) return writeOut(bytes);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::error_code flush() {
    const auto error = writeOut(buffer_);
    buffer_.clear();
    return error;
  }
  void closeFile() { file_.reset(); }
  // The file goes, and with it whatever its claim had left: by the time the item may be
  // uploaded again, its room is free for the next upload.
  void discard() {
    closeFile();
    std::error_code ignored;
    fs::remove(path_, ignored);
    if (claim_) claim_->release();
  }
  // The save hook took the file; whatever it left behind is removed all the same.
  void handOn() {
    handedOn_ = true;
    discard();
  }
  const fs::path& path() const { return path_; }

 private:
  std::error_code writeOut(const Bytes& bytes) {
    const auto error = writeAll(file_.get(), bytes);
    if (!error && claim_) claim_->written(bytes.size());
    return error;
  }

  fs::path path_;
  FileDescriptor file_;
  bool handedOn_ = false;
  Bytes buffer_;
  std::optional<UploadRoom::Claim> claim_;
};

// Unique within the receiver's own incoming folder, which no other process shares.
std::string partFileName() {
  static std::atomic<std::uint64_t> next{0};
  return std::to_string(next.fetch_add(1, std::memory_order_relaxed)) + ".part";
}

// A folder that cannot take received files (a full disk, or one that the files announced
// would fill past its minimum free) fails every upload until it can, at
// the pace at which peers send: told once a burst, which a part file written whole ends.
struct UnwritableParts {
  std::mutex lock;
  BurstLog failures{Logging::category("receiver"), "uploads failed", "while received files could not be written"};
};

UnwritableParts& unwritableParts() {
  static UnwritableParts parts;
  return parts;
}

void logUnwritable(const fs::path& folder, const std::string& reason) {
  auto& parts = unwritableParts();
  std::lock_guard guard(parts.lock);
  if (parts.failures.refused())
    Logging::category("receiver").warn("cannot write received files into {}: {}", folder.string(), reason);
}

void partsWritable() {
  auto& parts = unwritableParts();
  std::lock_guard guard(parts.lock);
  parts.failures.atRest();
}

// The transfer was cancelled while its file was being saved, and the save had placed the file
// before it could stop: the cancel wins, so the file goes again.
void takeBack(const SavedFile& saved) {
  if (!saved.url) return;
  std::error_code error;
  if (!fs::remove(*saved.url, error) && error)
    Logging::category("receiver").warn("cannot remove {}, received for a transfer that was cancelled: {}",
                                       saved.url->string(), error.message());
}

// Settles an upload's save on its every way out, after the upload's last event.
struct Settling {
  std::shared_ptr<PendingSave> save;
  ~Settling() { save->settle(); }
};

}  // namespace

asio::awaitable<RouteOutcome> VeltoServer::handleUpload(RequestContext& context, const std::string& pathTransferID,
                                                        const std::string& itemID, Inbound& inbound) {
  // Every refusal before the body has been taken in whole leaves it unread: the connection closes.
  const auto transferID = Ascii::lowercase(pathTransferID);
  // Never closed for others that hold as much while it waits for its transfer's record, uploads
  // and saves. A connection that is closing already takes no upload.
  const Channel::Busy busy(context.channel);
  if (!busy) co_return ReceiverResponses::errorOutcome(ErrorCode::declined, false);
  co_await untilAnnounced(transferID);
  const auto target = transfers_.uploadTarget(transferID, itemID);
  if (!target || target->sender->id != claimedID(context).value_or("") || !target->item)
    co_return ReceiverResponses::errorOutcome(ErrorCode::notFound, false);
  // An upload belongs to whoever offered its transfer, wherever it comes from: it counts in that
  // holder's share of the connections, so a crowd of addresses uploading for one offer holds no
  // more than the offerer may. Where that share has no room, this connection closes after its
  // answer.
  if (context.channel) {
    context.channel->countAgainst(target->owner);
    if (context.channel->isClosing()) co_return ReceiverResponses::errorOutcome(ErrorCode::declined, false);
  }
  const OfferItem& item = *target->item;
  const RemoteSender& sender = *target->sender;
  const std::int64_t expected = item.size.value_or(0);
  if (context.contentLength() != expected) co_return ReceiverResponses::errorOutcome(ErrorCode::lengthMismatch, false);
  if (!transfers_.beginUpload(transferID, itemID))
    co_return ReceiverResponses::errorOutcome(ErrorCode::alreadyUploaded, false);

  PartFile part(incomingDirectory_ / transferID / partFileName());
  // The body was not taken in whole: the item may be uploaded again.
  const auto failed = [&] {
    part.discard();
    transfers_.resetUpload(transferID, itemID);
    return ReceiverResponses::errorOutcome(ErrorCode::lengthMismatch, false);
  };
  // The part file could not be written (a full disk, an I/O error), or its whole would leave the
  // disk short: the fault is this device's, not the sender's. What is left of the body goes unread.
  const auto unwritable = [&](const std::string& reason) {
    logUnwritable(incomingDirectory_, reason);
    part.discard();
    transfers_.resetUpload(transferID, itemID);
    return ReceiverResponses::errorOutcome(ErrorCode::saveFailed, false);
  };
  // Refused before a byte of the body is read when the whole file would leave the disk short of
  // its minimum free, with what the uploads under way may still write.
  auto room = uploadRoom_.claim(expected);
  if (!room.claim) co_return unwritable(room.refusal);
  if (const auto error = part.create(std::move(*room.claim))) co_return unwritable(error.message());

  std::int64_t received = 0;
  std::int64_t reported = 0;
  auto lastTouch = std::chrono::steady_clock::now();
  for (bool reading = true; reading;) {
    auto next = co_await inbound.next();
    switch (next.kind) {
      case InboundPart::Kind::body: {
        // Checked before writing: the offered size is the only bound on what reaches the disk.
        const auto size = static_cast<std::int64_t>(next.body.size());
        if (size > expected - received) co_return failed();
        if (const auto error = part.write(next.body)) co_return unwritable(error.message());
        inbound.recycle(std::move(next.body));
        received += size;
        if (received - reported >= progressStep) {
          report({ReceiverEvent::FileProgress{transferID, itemID, received, expected}});
          reported = received;
        }
        if (const auto now = std::chrono::steady_clock::now(); now - lastTouch > touchInterval) {
          lastTouch = now;
          if (!transfers_.touch(transferID)) co_return failed();  // cancelled or stopped meanwhile
        }
        break;
      }
      case InboundPart::Kind::end:
      case InboundPart::Kind::ended:
        reading = false;
        break;
      case InboundPart::Kind::head:
      case InboundPart::Kind::failed:
        co_return failed();
    }
  }
  if (const auto error = part.flush()) co_return unwritable(error.message());
  part.closeFile();
  partsWritable();
  if (received != expected) co_return failed();

  // From here on a cancel of the transfer stops the save and waits for this upload to settle.
  auto answer = std::make_shared<ReplyState<std::optional<SavedFile>>>();
  const Settling settling{std::make_shared<PendingSave>(answer)};
  if (!transfers_.beginSave(transferID, itemID, settling.save)) co_return failed();  // cancelled meanwhile
  report({ReceiverEvent::FileProgress{transferID, itemID, expected, expected}});

  std::optional<SavedFile> saved;
  if (hooks_.saveFile) {
    std::function<void(Reply<std::optional<SavedFile>>)> save = [hook = hooks_.saveFile, file = part.path(), item,
                                                                  sender](Reply<std::optional<SavedFile>> reply) {
      try {
        hook(file, item, sender, reply);
      } catch (...) {
        reply(std::nullopt);  // whatever the hook throws, the file did not reach its place
      }
    };
    saved = co_await ask<std::optional<SavedFile>>(answer, std::move(save));
  }
  if (!saved) {
    part.discard();
    transfers_.resetUpload(transferID, itemID);
    // A save that stopped because the transfer was cancelled failed no one.
    if (!transfers_.contains(transferID)) co_return ReceiverResponses::errorOutcome(ErrorCode::notFound, true);
    co_return ReceiverResponses::errorOutcome(ErrorCode::saveFailed, true);
  }
  part.handOn();

  const auto completion = transfers_.completeUpload(transferID, itemID);
  if (completion == TransferTable::Completion::transferGone) {
    takeBack(*saved);
    co_return ReceiverResponses::errorOutcome(ErrorCode::notFound, true);
  }
  report({ReceiverEvent::FileSaved{transferID, item, *saved, sender}});
  if (completion == TransferTable::Completion::transferDone) {
    std::error_code ignored;
    fs::remove_all(incomingDirectory_ / transferID, ignored);
    report({ReceiverEvent::TransferFinished{transferID}});
    report({ReceiverEvent::ActiveTransfersChanged{static_cast<std::int64_t>(transfers_.count())}});
    transfersLeft();
  }
  co_return RouteOutcome{HTTPResponse::empty(201), true, {}};
}

asio::awaitable<RouteOutcome> VeltoServer::handleCancel(const std::string& pathTransferID) {
  const auto transferID = Ascii::lowercase(pathTransferID);
  co_await untilAnnounced(transferID);
  const auto transfer = transfers_.remove(transferID);
  if (!transfer) co_return ReceiverResponses::errorOutcome(ErrorCode::notFound, true);
  // A cancel wins over the saves under way: each stops, or its upload takes back the file it
  // placed all the same. Only once every upload that reached its save has settled is the end
  // reported and answered, so no event of a file follows it, and the peer hears that the
  // cancel took only when no file that it cut short is left in place.
  const auto saves = transfer->saves();
  for (const auto& save : saves) save->stop();
  for (const auto& save : saves) co_await save->settled();
  std::error_code ignored;
  std::filesystem::remove_all(incomingDirectory_ / transferID, ignored);
  report({ReceiverEvent::TransferEnded{transferID, "cancelled"}});
  report({ReceiverEvent::ActiveTransfersChanged{static_cast<std::int64_t>(transfers_.count())}});
  transfersLeft();
  co_return RouteOutcome{HTTPResponse::empty(204), true, {}};
}

asio::awaitable<void> VeltoServer::untilAnnounced(const std::string& transferID) {
  // A peer may come with the transfer's id before the connection that answered its offer has
  // recorded that the answer went out (its own thread may be held up): the upload or cancel
  // waits for that instead of finding no such transfer. A wait that is cancelled (the receiver
  // stops) goes on at once.
  if (auto announced = transfers_.whenAnnounced(transferID)) {
    std::function<void()> giveUp = [announced] { announced->fire(); };
    co_await waitFor(announced, std::move(giveUp));
  }
}

}  // namespace velto
