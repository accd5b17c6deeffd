// The clipboard operations of VeltoClient: push, the current item, a representation's bytes.

#include "client/PeerRoute.hpp"
#include "client/PinnedRequest.hpp"
#include "client/VeltoClient.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/Ascii.hpp"
#include "platform/Folders.hpp"

namespace velto {

// Not an InstanceFolder: the files fetched here belong to the caller and outlive this client.
std::filesystem::path VeltoClient::fetchFolder() {
  // The folder is ensured on each call, so one removed while the client runs is made again. A
  // failure here throws, which `fetchClipboardRep` turns into a client error.
  const auto folder = Folders::privateCacheFolder() / "VeltoFetched";
  Folders::ensurePrivateFolder(folder);
  return folder;
}

asio::awaitable<void> VeltoClient::pushClipboard(ClipboardItem item, HostPort to, std::string expectedID,
                                                 std::string token) const {
  try {
    auto posting = postJSON(to, "v1/clipboard", expectedID, token, encodeJSON(item), timeouts_.clipboard);
    const auto reply = co_await std::move(posting);
    // Has to come before `mapError`, which has no case for 404 and would report a plain "Error
    // 404". The refusals with a meaning of their own, such as 403 with "not_syncing" or 409 with
    // "stale", are left to it.
    if (reply.status == 404) throw VeltoClientError(VeltoClientError::unsupported);
    if (reply.status != 204 && reply.status != 200) throw VeltoClientError::mapError(reply.status, reply.body);
  } catch (...) {
    throw VeltoClientError::from(std::current_exception());
  }
}

asio::awaitable<std::optional<ClipboardItem>> VeltoClient::currentClipboard(HostPort at, std::string expectedID,
                                                                            std::string token) const {
  try {
    auto request = makeRequest(at, "v1/clipboard/current", "GET", expectedID, token, timeouts_.clipboard);
    // Sets up its own sink instead of calling `exchange`, because a clipboard item has a different
    // size limit from other JSON replies.
    auto reply = std::make_shared<MemoryReply>(Velto::maxClipboardBody);
    request->reply = reply;
    auto performing = PinnedRequest::perform(runtime_, request);
    co_await std::move(performing);
    switch (reply->status()) {
      case 200: {
        auto item = json::decode<ClipboardItem>(reply->text());
        // The origin must be the very peer that was asked, so an item that it merely holds from a
        // third device is refused. The expected id is lowercased for this comparison.
        if (!item || !item->isValid() || item->origin != Ascii::lowercase(expectedID))
          throw VeltoClientError(VeltoClientError::invalidResponse);
        co_return item;
      }
      case 204: co_return std::nullopt;
      case 404: throw VeltoClientError(VeltoClientError::unsupported);
      default: throw VeltoClientError::mapError(reply->status(), reply->text());
    }
  } catch (...) {
    throw VeltoClientError::from(std::current_exception());
  }
}

asio::awaitable<std::filesystem::path> VeltoClient::fetchClipboardRep(std::string itemID, std::string rep,
                                                                      std::int64_t expectedSize, HostPort at,
                                                                      std::string expectedID, std::string token,
                                                                      std::chrono::milliseconds timeout) const {
  try {
    std::filesystem::path folder;
    try {
      folder = fetchFolder();
    } catch (const std::exception& error) {
      // Caught separately so that the message says the saving failed; the outer handler passes
      // this error on unchanged.
      throw VeltoClientError::makeTransport(std::string("Couldn't save: ") + error.what());
    }
    const auto path = "v1/clipboard/" + PeerRoute::segment(itemID) + "/" + PeerRoute::segment(rep);
    auto request = makeRequest(at, path, "GET", expectedID, token, timeout);
    // A new random name for each fetch matters because `FileReply` refuses to open a path that
    // already exists. Two fetches of the same representation therefore get separate files.
    auto reply = std::make_shared<FileReply>(folder / ("velto-clip-" + Ascii::uppercase(VeltoCrypto::randomUUID())), expectedSize);
    request->reply = reply;
    // Whatever way this ends, the request is over by then and its file, unless taken, goes.
    struct Discard {
      std::shared_ptr<FileReply> reply;
      // Doesn't wait for the sink's destructor, which runs only when the last shared owner lets
      // go.
      ~Discard() { reply->discard(); }
    } discard{reply};
    auto performing = PinnedRequest::perform(runtime_, request);
    co_await std::move(performing);
    // For a status other than 200 no file was created, and the kept start of the error body
    // supplies the code.
    if (reply->status() != 200) throw VeltoClientError::mapError(reply->status(), reply->errorBody());
    // `take` runs before the guard is destroyed, so the guard's `discard` finds the file taken and
    // leaves it in place.
    co_return reply->take();
  } catch (...) {
    throw VeltoClientError::from(std::current_exception());
  }
}

}  // namespace velto
