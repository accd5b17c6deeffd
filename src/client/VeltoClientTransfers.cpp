// The transfer operations of VeltoClient: offer, upload, cancellation and the whole send.

#include <utility>

#include <asio/this_coro.hpp>

#include "client/PeerRoute.hpp"
#include "client/PinnedRequest.hpp"
#include "client/VeltoClient.hpp"
#include "kit/VeltoCrypto.hpp"

namespace velto {
namespace {

// Whether the peer answered the request (with a refusal or an error of its own).
bool answered(const VeltoClientError& error) {
  switch (error.kind()) {
    case VeltoClientError::transport:
    case VeltoClientError::pinMismatch:
    case VeltoClientError::timedOut:
    case VeltoClientError::cancelled: return false;
    // Every other kind counts as an answer, including `invalidResponse`, which `offer` throws for
    // a 200 whose body does not decode.
    default: return true;
  }
}

}  // namespace

asio::awaitable<std::string> VeltoClient::offer(HostPort at, std::string expectedID, std::optional<std::string> token,
                                                std::vector<OfferItem> items,
                                                std::function<void()> onDelivered) const {
  try {
    auto body = encodeJSON(TransferOffer{std::move(items)});
    std::function<void(std::int64_t)> onSent;
    if (onDelivered) {
      // The size is captured here because `body` is moved away below. `sent` is a running count,
      // so for a 300-byte body the callback fires at 300 and not at 120.
      onSent = [size = static_cast<std::int64_t>(body.size()), onDelivered](std::int64_t sent) {
        if (sent == size) onDelivered();
      };
    }
    auto posting = postJSON(at, "v1/transfers", expectedID, token, std::move(body), timeouts_.decision,
                            std::move(onSent));
    const auto reply = co_await std::move(posting);
    if (reply.status != 200) throw VeltoClientError::mapError(reply.status, reply.body);
    const auto accepted = json::decode<TransferAccepted>(reply.body);
    if (!accepted) throw VeltoClientError(VeltoClientError::invalidResponse);
    co_return accepted->transferId;
  } catch (...) {
    throw VeltoClientError::from(std::current_exception());
  }
}

asio::awaitable<void> VeltoClient::upload(HostPort at, std::string expectedID, std::optional<std::string> token,
                                          std::string transferID, std::string itemID, OutgoingItem::File file,
                                          ProgressCallback onSent) const {
  try {
    // `transferID` is text the peer chose, so it passes through `PeerRoute::segment` before
    // joining the path, as the item id does.
    const auto path = "v1/transfers/" + PeerRoute::segment(transferID) + "/files/" + PeerRoute::segment(itemID);
    auto request = makeRequest(at, path, "PUT", expectedID, token, timeouts_.request);
    request->headers.push_back("Content-Type: application/octet-stream");
    request->upload = std::move(file);
    auto reply = std::make_shared<MemoryReply>(Velto::maxJSONBody);
    request->reply = reply;
    auto performing = PinnedRequest::perform(runtime_, request, std::move(onSent));
    co_await std::move(performing);
    if (reply->status() != 201 && reply->status() != 200) throw VeltoClientError::mapError(reply->status(), reply->text());
  } catch (...) {
    throw VeltoClientError::from(std::current_exception());
  }
}

asio::awaitable<void> VeltoClient::cancelTransfer(HostPort at, std::string expectedID, std::optional<std::string> token,
                                                  std::string transferID) const {
  // With `false` the request follows the caller's cancellation; since `deleteTransfer` swallows
  // errors, the caller gets no sign that the peer refused or could not be reached.
  auto deleting = deleteTransfer(std::move(at), std::move(expectedID), std::move(token), std::move(transferID), false);
  co_await std::move(deleting);
}

asio::awaitable<void> VeltoClient::deleteTransfer(HostPort at, std::string expectedID, std::optional<std::string> token,
                                                  std::string transferID, bool regardless) const {
  try {
    auto request = makeRequest(at, "v1/transfers/" + PeerRoute::segment(transferID), "DELETE", expectedID, token,
                               timeouts_.request);
    request->reply = std::make_shared<MemoryReply>(Velto::maxJSONBody, MemoryReply::Overflow::keep);
    // `send` passes true after a failure that may be its own cancellation; a request that followed
    // it could be cut short before the peer heard.
    const auto cancellation = regardless ? PinnedRequest::Cancellation::ignored : PinnedRequest::Cancellation::follows;
    auto performing = PinnedRequest::perform(runtime_, request, {}, cancellation);
    co_await std::move(performing);
  } catch (...) {
    // Whatever became of it, the transfer's own expiry at the peer ends it at the latest.
  }
}

asio::awaitable<void> VeltoClient::send(std::vector<OutgoingItem> items, HostPort to, std::string expectedID,
                                        std::optional<std::string> token, EventCallback onEvent) const {
  const auto report = [&onEvent](SendEvent::Value event) {
    if (onEvent) onEvent(SendEvent{std::move(event)});
  };
  try {
    std::vector<OfferItem> offered;
    std::vector<std::pair<std::string, OutgoingItem::File>> files;
    std::int64_t total = 0;
    for (const auto& item : items) {
      // One id ties an offered item to its later upload. For a file it is copied into the offer
      // first and moved into `files` second; the other order would offer a moved-from id.
      auto id = VeltoCrypto::randomUUID();
      if (const auto* file = std::get_if<OutgoingItem::File>(&item.value)) {
        offered.push_back(OfferItem::makeFile(id, file->name, file->size, file->mime));
        files.emplace_back(std::move(id), *file);
        // Only files count: texts and links travel inside the offer, so a send of those alone
        // reports progress 0 of 0 and then finishes.
        total += file->size;
      } else if (const auto* text = std::get_if<OutgoingItem::Text>(&item.value)) {
        offered.push_back(OfferItem::makeText(std::move(id), text->text));
      } else {
        offered.push_back(OfferItem::makeURL(std::move(id), std::get<OutgoingItem::Link>(item.value).url));
      }
    }

    // Waiting is told once the offer has reached the peer: a device that cannot be reached
    // gives its failure alone.
    bool waiting = false;
    // `std::exchange` returns the old flag, so the event goes out on the first call only,
    // whichever of the three callers below comes first.
    const auto delivered = [&report, &waiting] {
      if (std::exchange(waiting, true)) return;
      report(SendEvent::WaitingForAcceptance{});
    };
    std::string transferID;
    try {
      auto offering = offer(to, expectedID, token, std::move(offered), delivered);
      transferID = co_await std::move(offering);
    } catch (const VeltoClientError& error) {
      // An answer (a refusal) shows that the offer arrived, even when its progress came late.
      if (answered(error)) delivered();
      throw;
    }
    // Covers a reply that came before the body's progress reached its full size, so that waiting
    // is still reported ahead of acceptance.
    delivered();
    report(SendEvent::Accepted{transferID});

    // Bytes of finished files. With files of 100 and 50 bytes, 20 bytes into the second the
    // callback reports 120 of 150.
    std::int64_t sent = 0;
    report(SendEvent::Progress{sent, total});
    for (const auto& [itemID, file] : files) {
      // Carries the error out of the handler, because C++ does not allow `co_await` inside a catch
      // block and the cleanup needs it.
      std::optional<VeltoClientError> failure;
      try {
        const ProgressCallback onSent = [&report, &sent, total](std::int64_t bytes) {
          report(SendEvent::Progress{sent + bytes, total});
        };
        auto uploading = upload(to, expectedID, token, transferID, itemID, file, onSent);
        co_await std::move(uploading);
      } catch (...) {
        failure = VeltoClientError::from(std::current_exception());
      }
      if (failure) {
        // The peer is told at once, also when this send was cancelled; the error follows once
        // that request has ended.
        const bool throwing = co_await asio::this_coro::throw_if_cancelled();
        // While the flag is on, Asio throws at the next awaited coroutine of a cancelled task, so
        // the delete would never start. The old value is restored afterwards because the caller's
        // coroutine shares the flag.
        co_await asio::this_coro::throw_if_cancelled(false);
        auto deleting = deleteTransfer(to, expectedID, token, transferID, true);
        co_await std::move(deleting);
        co_await asio::this_coro::throw_if_cancelled(throwing);
        throw *failure;
      }
      // Adds the declared size, not the last callback's count, so the running sum matches the
      // sizes that made up `total`.
      sent += file.size;
      report(SendEvent::Progress{sent, total});
    }
    report(SendEvent::Finished{});
  } catch (...) {
    throw VeltoClientError::from(std::current_exception());
  }
}

}  // namespace velto
