// What a peer sends on a connection, read by the receiver's HTTP layer and answered by its
// route table as the connection loop does. Whatever the bytes:
// - they parse into the same requests however they are cut into reads;
// - every head that parses holds UTF-8 only, its accessors never throw, and its device name
//   decodes to UTF-8;
// - every answer is one the receiver sends: a known status, and an error answer is the JSON
//   object {"error": code} with a known code and that code's status;
// - nothing reaches the incoming folder, since no transfer was ever accepted.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "FuzzCheck.hpp"
#include "https/HTTPParser.hpp"
#include "kit/DeviceIdentity.hpp"
#include "kit/Json.hpp"
#include "kit/KnownDevicesStore.hpp"
#include "kit/Text.hpp"
#include "kit/VeltoHeader.hpp"
#include "server/ErrorCode.hpp"
#include "server/PeerHeaders.hpp"
#include "server/VeltoServer.hpp"

namespace fs = std::filesystem;

namespace {

using velto::InboundPart;
using velto::fuzz::require;

// Small enough that inputs of the fuzzer's length reach them.
constexpr std::size_t maxRequestHead = 1024;
constexpr std::size_t maxRequestHeaderLines = 16;
// Every status that the receiver answers a parsed request with.
constexpr std::array<int, 13> receiverStatuses{200, 201, 204, 400, 401, 403, 404, 405, 408, 409, 410, 413, 500};

// A connection that stays open for as long as its requests are answered.
class OpenChannel final : public velto::Channel {
 public:
  void whenClosed(std::function<void()>) override {}
};

// The parts that the parser made of one connection's bytes, then the end that the connection
// would report: a failure when the bytes stopped parsing, else the peer's close.
class ParsedInbound final : public velto::Inbound {
 public:
  explicit ParsedInbound(std::deque<InboundPart> parts) : parts_(std::move(parts)) {}
  asio::awaitable<InboundPart> next() override {
    if (parts_.empty()) co_return InboundPart{};
    InboundPart part = parts_.front();
    if (part.kind != InboundPart::Kind::failed) parts_.pop_front();
    co_return part;
  }

 private:
  std::deque<InboundPart> parts_;
};

// The parts with each request's body chunks joined, so that two ways of cutting compare.
std::deque<InboundPart> joined(const std::deque<InboundPart>& parts) {
  std::deque<InboundPart> out;
  for (const auto& part : parts) {
    if (part.kind == InboundPart::Kind::body && !out.empty() && out.back().kind == InboundPart::Kind::body) {
      out.back().body.insert(out.back().body.end(), part.body.begin(), part.body.end());
      continue;
    }
    out.push_back(part);
  }
  return out;
}

// A head that is both too long and malformed may fail for either reason first, depending on
// where the reads end; both end the connection alike.
bool sameParts(const std::deque<InboundPart>& a, const std::deque<InboundPart>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const InboundPart& x, const InboundPart& y) {
    return x.kind == y.kind && x.body == y.body && x.head.method == y.head.method &&
           x.head.target == y.head.target && x.head.versionMajor == y.head.versionMajor &&
           x.head.versionMinor == y.head.versionMinor && x.head.headers == y.head.headers;
  });
}

void checkHead(const velto::RequestContext& context) {
  const auto& head = context.head;
  require(!head.method.empty(), "a parsed head has a method");
  require(velto::Text::isValidUTF8(head.target), "a target is UTF-8");
  for (const auto& [name, value] : head.headers)
    require(velto::Text::isValidUTF8(name) && velto::Text::isValidUTF8(value), "header lines are UTF-8");
  try {
    const auto path = context.path();
    require(path.find('?') == std::string::npos, "a path holds no query");
    const auto length = context.contentLength();
    // The HTTP layer takes only digits; the accessor reads every such length that fits.
    if (const auto value = head.header("Content-Length")) {
      std::uint64_t announced = 0;
      const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), announced);
      if (error == std::errc() && end == value->data() + value->size() &&
          announced <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        require(length == static_cast<std::int64_t>(announced), "an accepted Content-Length reads as its length");
    }
    if (const auto token = velto::bearerToken(context))
      require(head.header("Authorization")->find(*token) != std::string::npos, "a bearer token comes from its header");
    if (const auto name = head.header(velto::VeltoHeader::name))
      require(velto::Text::isValidUTF8(velto::VeltoHeader::decodeName(*name)), "a device name decodes to UTF-8");
  } catch (...) {
    require(false, "request accessors never throw");
  }
}

void checkOutcome(const velto::RouteOutcome& outcome) {
  const auto& response = outcome.response;
  require(std::find(receiverStatuses.begin(), receiverStatuses.end(), response.status) != receiverStatuses.end(),
          "the status is one the receiver sends");
  const std::string_view body(reinterpret_cast<const char*>(response.body.data()), response.body.size());
  if (response.status >= 400) {
    require(response.contentType == "application/json" && !response.file, "an error answer is JSON");
    const auto value = velto::json::parse(body);
    require(value && value->is_object() && value->size() == 1 && value->contains("error") &&
                (*value)["error"].is_string(),
            "an error answer is {\"error\": code}");
    const std::string code = (*value)["error"];
    const int status = velto::ErrorCode::status(code);
    require(status != 500 || code == velto::ErrorCode::saveFailed, "the code is one the receiver sends");
    require(status == response.status, "an error answer carries its code's status");
  } else if (response.status == 201 || response.status == 204) {
    require(response.body.empty() && !response.file, "201 and 204 have no body");
  } else if (response.contentType == "application/json") {
    require(velto::json::parse(body).has_value(), "a JSON answer is JSON");
  }
}

// One connection as the receiver's connection loop serves it.
asio::awaitable<void> serve(velto::VeltoServer& server, std::deque<InboundPart> parts) {
  ParsedInbound inbound(std::move(parts));
  const auto channel = std::make_shared<OpenChannel>();
  while (true) {
    InboundPart part = co_await inbound.next();
    if (part.kind == InboundPart::Kind::body || part.kind == InboundPart::Kind::end) continue;
    if (part.kind != InboundPart::Kind::head) co_return;
    velto::RequestContext context{std::move(part.head), channel};
    checkHead(context);
    auto outcome = co_await server.route(context, inbound);
    checkOutcome(outcome);
    if (outcome.afterWrite) co_await outcome.afterWrite(true);
    if (!context.head.asksKeepAlive() || !outcome.keepAlive) co_return;
  }
}

// A device paired with the receiver, so that requests that carry its id and token (the seeds
// do) get past authentication. Its offers are asked about, so no transfer is ever accepted.
velto::KnownDevice pairedDevice() {
  return velto::KnownDevice(std::string(64, 'a'), "Paired", velto::DevicePlatform::android, "fuzz-token",
                            "token-for-it", velto::KnownPolicy::ask, false, velto::Date{});
}

// Clipboard hooks that answer at once and change nothing.
velto::ClipboardHooks clipboardHooks() {
  velto::ClipboardHooks hooks;
  hooks.isSharing = [](const velto::KnownDevice&) { return true; };
  hooks.receive = [](velto::ClipboardItem, velto::KnownDevice, velto::Reply<velto::ClipboardApplyResult> reply) {
    reply(velto::ClipboardApplyResult::applied);
  };
  hooks.current = [](velto::KnownDevice, velto::Reply<std::optional<velto::ClipboardItem>> reply) { reply(std::nullopt); };
  hooks.lazyRep = [](std::string, std::string, velto::KnownDevice, velto::Reply<std::optional<velto::LazyRepSource>> reply) {
    reply(std::nullopt);
  };
  return hooks;
}

struct Receiver {
  Receiver() {
    incoming = fs::temp_directory_path() / ("velto-fuzz-incoming-" + std::to_string(::getpid()));
    velto::ServerOptions options;
    options.maxRequestHead = maxRequestHead;
    options.maxRequestHeaderLines = maxRequestHeaderLines;
    // Decisions are declined at once (no decision hooks); nothing should wait at all.
    options.decisionTimeout = std::chrono::seconds(5);
    velto::ReceiverHooks hooks;
    hooks.clipboard = clipboardHooks();
    server = velto::VeltoServer::create(
        group, velto::DeviceIdentity::generate(velto::Date::now()), store,
        [] { return velto::ReceiveSettings::defaults("Fuzz Receiver"); }, std::move(hooks), incoming, options);
  }

  // An unpair of the device in one input must not change what the next input meets.
  void repair() {
    if (!store->device(paired.id)) store->upsert(paired);
  }

  velto::EventLoopGroup group{1};
  fs::path incoming;
  const velto::KnownDevice paired = pairedDevice();
  const std::shared_ptr<velto::KnownDevicesStore> store =
      std::make_shared<velto::KnownDevicesStore>(std::nullopt, std::make_shared<velto::MemorySecretStore>());
  std::shared_ptr<velto::VeltoServer> server;
  asio::io_context loop;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Receiver receiver;
  receiver.repair();
  const auto input = velto::fuzz::text(data, size);

  // Each request is let in once the one before it has ended, as the connection loop does.
  const auto parse = [](velto::HTTPParser& parser, std::string_view bytes, std::deque<InboundPart>& parts) {
    bool parsed = parser.feed(bytes, parts);
    while (parsed && parser.paused()) parsed = parser.resume(parts);
    return parsed;
  };
  std::deque<InboundPart> whole;
  {
    velto::HTTPParser parser(maxRequestHead, maxRequestHeaderLines);
    parse(parser, input, whole);
  }
  std::deque<InboundPart> byteByByte;
  {
    velto::HTTPParser parser(maxRequestHead, maxRequestHeaderLines);
    for (std::size_t i = 0; i < input.size() && parse(parser, std::string_view(input).substr(i, 1), byteByByte); ++i) {
    }
  }
  require(sameParts(joined(whole), joined(byteByByte)), "the bytes parse alike however they are cut");

  std::exception_ptr failure;
  receiver.loop.restart();
  asio::co_spawn(receiver.loop, serve(*receiver.server, std::move(whole)),
                 [&failure](std::exception_ptr error) { failure = error; });
  receiver.loop.run();
  require(!failure, "serving a connection never throws");

  std::error_code error;
  require(!fs::exists(receiver.incoming, error), "no request writes to the incoming folder");
  return 0;
}
