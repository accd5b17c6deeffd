#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace velto {

// The room on the incoming folder's file system that the uploads under way still announce: of
// each, its announced size less what it has written (which the file system counts itself). An
// upload starts only when the file system would still keep its minimum free once it and every
// other upload under way are whole. Part files take their room as their bytes come, so what a
// peer announces and never sends holds no disk; and however many uploads peers start and
// trickle, the room that the machine's other programs need stays free.
// Concurrency: safe from any thread.
class UploadRoom {
 public:
  // What one upload still announces: given back as its bytes reach the disk, and whatever is
  // left when it goes.
  class Claim {
   public:
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&& other) noexcept;
    ~Claim() { release(); }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

    // `bytes` of the file are on the disk now; never more than the claim has left.
    void written(std::uint64_t bytes);
    // The upload is over, whichever way: nothing more of it comes.
    void release();

   private:
    friend class UploadRoom;
    Claim(UploadRoom& room, std::uint64_t bytes) : room_(&room), left_(bytes) {}

    UploadRoom* room_;
    std::uint64_t left_;
  };

  // A claim, or why there is none (for the log).
  struct Outcome {
    std::optional<Claim> claim;
    std::string refusal;
  };

  // The file system of `folder` keeps free the larger of `minimumFreePercent` of its size and
  // `minimumFreeBytes`.
  UploadRoom(std::filesystem::path folder, unsigned minimumFreePercent, std::uint64_t minimumFreeBytes);
  UploadRoom(const UploadRoom&) = delete;
  UploadRoom& operator=(const UploadRoom&) = delete;

  // Claims the `bytes` that an upload announces (the peer's number: a negative one is refused)
  // when the file system's free space (`statvfs`) less every claim's rest and these bytes
  // keeps its minimum; refused too when the file system cannot be asked. The claims must not
  // outlive the room.
  Outcome claim(std::int64_t bytes);

 private:
  void giveBack(std::uint64_t bytes);

  const std::filesystem::path folder_;
  const unsigned minimumFreePercent_;
  const std::uint64_t minimumFreeBytes_;
  std::mutex lock_;
  std::uint64_t announced_ = 0;
};

}  // namespace velto
