/*
 * Collects or discards the body of one request, taking parts from the connection until the end, a
 * failure or a limit. The entry with a share first refuses what the announced length or a full
 * budget rules out, then hands over to the collecting loop. That loop checks the size, pays the
 * lease for room, and only then copies. Limits on time and read-ahead are set on the connection
 * before the first part is awaited.
 */
#include "https/RequestBodies.hpp"

#include <algorithm>
#include <string>

namespace velto {

const std::error_category& bodyErrorCategory() {
  class Category final : public std::error_category {
   public:
    const char* name() const noexcept override { return "velto.body"; }
    std::string message(int value) const override {
      switch (static_cast<BodyError>(value)) {
        case BodyError::tooLarge: return "body too large";
        case BodyError::tooLong: return "body longer than announced";
        case BodyError::tooShort: return "body shorter than announced";
        case BodyError::closed: return "body ended early";
        case BodyError::overBudget: return "no room for the body";
      }
      return "body error";
    }
  };
  // Error categories compare by address, so codes match only while this one instance serves them
  // all.
  static const Category category;
  return category;
}

namespace {

// Makes room for `needed` bytes in all, taking what it adds from the lease: the room doubles,
// as a growing list's would, but never past `max`.
bool makeRoom(Bytes& bytes, std::size_t needed, std::int64_t max, BodyBudget::Lease& lease) {
  if (needed <= bytes.capacity()) return true;
  // With capacity 4096, 5000 needed and a max of 6000, doubling gives 8192, the max cuts it to
  // 6000, and the lease pays the 1904 added.
  const auto room = std::max(needed, std::min<std::size_t>(std::max<std::size_t>(bytes.capacity() * 2, 4096),
                                                            static_cast<std::size_t>(max)));
  // Paid before reserving: a refusal leaves the bytes and their capacity as they were.
  if (!lease.grow(room - bytes.capacity())) return false;
  bytes.reserve(room);
  return true;
}

}  // namespace

asio::awaitable<BodyRead> readBody(Inbound& inbound, std::int64_t max, BodyBudget::Lease* lease) {
  BodyRead read;
  if (lease) inbound.limitReadAhead();
  // Room only as the bytes come, so that announcing a length costs a peer nothing.
  while (true) {
    auto part = co_await inbound.next();
    switch (part.kind) {
      case InboundPart::Kind::body:
        // Checked before the copy, so the bytes collected never exceed the max; a body of exactly
        // that size passes.
        if (static_cast<std::int64_t>(read.bytes.size() + part.body.size()) > max) {
          read.error = BodyError::tooLarge;
          co_return read;
        }
        if (lease && !makeRoom(read.bytes, read.bytes.size() + part.body.size(), max, *lease)) {
          read.error = BodyError::overBudget;
          co_return read;
        }
        read.bytes.insert(read.bytes.end(), part.body.begin(), part.body.end());
        // The bytes are copied by now, so the part's buffer can go back to the connection.
        inbound.recycle(std::move(part.body));
        break;
      case InboundPart::Kind::end:
        co_return read;
      case InboundPart::Kind::failed:
        read.error = part.error;
        co_return read;
      case InboundPart::Kind::ended:
      // A new head or the end of the connection before this body's end means that the body is
      // incomplete.
      case InboundPart::Kind::head:
        read.error = BodyError::closed;
        co_return read;
    }
  }
}

asio::awaitable<bool> drain(Inbound& inbound, std::int64_t limit) {
  inbound.limitDrainTime();
  std::int64_t count = 0;
  while (true) {
    auto part = co_await inbound.next();
    switch (part.kind) {
      case InboundPart::Kind::body:
        count += static_cast<std::int64_t>(part.body.size());
        // A body of exactly the limit still passes; the part that crosses it ends the draining
        // with the rest unread.
        if (count > limit) co_return false;
        break;
      case InboundPart::Kind::end:
        co_return true;
      case InboundPart::Kind::failed:
      case InboundPart::Kind::ended:
      case InboundPart::Kind::head:
        co_return false;
    }
  }
}

asio::awaitable<BodyRead> readRequestBody(const RequestContext& context, Inbound& inbound, std::int64_t max,
                                          const BodyShare* share, BodyBudget::Lease* lease) {
  const auto announced = context.contentLength();
  if (announced && *announced > max) co_return BodyRead{{}, BodyError::tooLarge};
  if (share) {
    // Refused unread: the body stays in the socket.
    if (share->budget.exhausted(share->holder)) {
      share->budget.refused(share->holder);
      co_return BodyRead{{}, BodyError::overBudget};
    }
    if (share->deadline) inbound.limitBodyTime(*share->deadline);
  }
  // The parser ends a body at its announced length: its room never grows past that.
  const auto room = announced && *announced >= 0 ? std::min(*announced, max) : max;
  co_return co_await readBody(inbound, room, lease);
}

}  // namespace velto
