#include "server/UploadRoom.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/FileDescriptor.hpp"

namespace velto {
namespace {

// Blocks times their size, at most the largest count: a file system larger than 16 EiB counts
// as that large.
std::uint64_t bytesOf(std::uint64_t blocks, std::uint64_t blockSize) {
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(blocks, blockSize, &bytes)) return std::numeric_limits<std::uint64_t>::max();
  return bytes;
}

}  // namespace

UploadRoom::Claim::Claim(Claim&& other) noexcept
    : room_(std::exchange(other.room_, nullptr)), left_(std::exchange(other.left_, 0)) {}

UploadRoom::Claim& UploadRoom::Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    release();
    room_ = std::exchange(other.room_, nullptr);
    left_ = std::exchange(other.left_, 0);
  }
  return *this;
}

void UploadRoom::Claim::written(std::uint64_t bytes) {
  bytes = std::min(bytes, left_);
  if (!room_ || bytes == 0) return;
  room_->giveBack(bytes);
  left_ -= bytes;
}

void UploadRoom::Claim::release() {
  if (room_ && left_ > 0) room_->giveBack(left_);
  room_ = nullptr;
  left_ = 0;
}

UploadRoom::UploadRoom(std::filesystem::path folder, unsigned minimumFreePercent, std::uint64_t minimumFreeBytes)
    : folder_(std::move(folder)),
      minimumFreePercent_(std::min(minimumFreePercent, 100u)),
      minimumFreeBytes_(minimumFreeBytes) {}

UploadRoom::Outcome UploadRoom::claim(std::int64_t bytes) {
  if (bytes < 0) return {std::nullopt, "a file of " + std::to_string(bytes) + " bytes was announced"};
  const auto wanted = static_cast<std::uint64_t>(bytes);
  // Asked under the lock, so that two uploads that come together cannot both take the last room.
  std::lock_guard guard(lock_);
  struct statvfs space {};
  if (::statvfs(folder_.c_str(), &space) != 0) return {std::nullopt, lastSystemError().message()};
  const auto available = bytesOf(space.f_bavail, space.f_frsize);
  const auto keptFree = std::max(bytesOf(space.f_blocks, space.f_frsize) / 100 * minimumFreePercent_, minimumFreeBytes_);
  // Every difference is taken from a larger number, and the claims admitted fit within what is
  // available: no count wraps, whatever a peer announces.
  if (available < keptFree || available - keptFree < announced_ || available - keptFree - announced_ < wanted)
    return {std::nullopt, "the file system has no room for " + std::to_string(wanted) + " more bytes (" +
                              std::to_string(available) + " free, " + std::to_string(keptFree) + " kept free, " +
                              std::to_string(announced_) + " announced by the uploads under way)"};
  announced_ += wanted;
  return {Claim(*this, wanted), {}};
}

void UploadRoom::giveBack(std::uint64_t bytes) {
  std::lock_guard guard(lock_);
  announced_ -= std::min(bytes, announced_);
}

}  // namespace velto
