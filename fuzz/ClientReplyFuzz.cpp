// What a peer answers the client: any status, any declared length, any body cut into any
// pieces. The reply sinks and the client's reading of the bodies, as a request drives them:
// - a reply in memory never holds more than its limit: a longer one fails the request, or is
//   cut at the limit where the caller keeps only a prefix;
// - a file reply leaves a file behind only when a 200 declared exactly the expected size and
//   brought exactly that many bytes, and those bytes are what the file holds;
// - every body the client decodes (info, pairing, acceptance, clipboard item, error) decodes
//   without a crash, and an error answer becomes an error whose text is UTF-8.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzCheck.hpp"
#include "FuzzInput.hpp"
#include "client/ReplySink.hpp"
#include "client/VeltoClientError.hpp"
#include "kit/ClipboardItem.hpp"
#include "kit/Text.hpp"
#include "kit/WireBodies.hpp"

namespace fs = std::filesystem;

namespace {

using velto::fuzz::require;

// One reply as the transfer hands it over: the head, then the pieces while the sink wants
// more, then the end. False when the sink ended the request with an error.
bool drive(velto::ReplySink& sink, int status, std::int64_t declared, const std::vector<std::string_view>& pieces) {
  try {
    sink.head(status, declared);
    for (const auto piece : pieces)
      if (!sink.body(piece)) return true;
    sink.end();
    return true;
  } catch (const velto::VeltoClientError&) {
    return false;
  }
}

const fs::path& folder() {
  static const fs::path made = [] {
    std::string pattern = (fs::temp_directory_path() / "velto-reply-fuzz.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return made;
}

void decodeAll(int status, const std::string& body) {
  (void)velto::json::decode<velto::InfoResponse>(body);
  (void)velto::json::decode<velto::PairStartResponse>(body);
  (void)velto::json::decode<velto::PairResponse>(body);
  (void)velto::json::decode<velto::TransferAccepted>(body);
  if (const auto item = velto::json::decode<velto::ClipboardItem>(body)) (void)item->isValid();
  const auto error = velto::VeltoClientError::mapError(status, body);
  require(velto::Text::isValidUTF8(error.what()), "an error's text is UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velto::fuzz::FuzzInput input(data, size);
  const int status = input.number() % 600;
  // A declared length near the body's, or none, or a far one.
  const auto mode = input.byte();
  const std::int64_t limit = 1 + input.number() % 512;
  std::vector<std::string_view> pieces;
  std::string body;
  while (!input.empty()) {
    const auto piece = input.take(1 + input.byte() % 64);
    pieces.push_back(piece);
    body.append(piece);
  }
  const auto length = static_cast<std::int64_t>(body.size());
  const std::int64_t declared = mode % 4 == 0 ? -1 : mode % 4 == 1 ? length : mode % 4 == 2 ? length + 1 : (1LL << 62);

  for (const auto overflow : {velto::MemoryReply::Overflow::fail, velto::MemoryReply::Overflow::keep}) {
    velto::MemoryReply reply(limit, overflow);
    const bool ok = drive(reply, status, declared, pieces);
    require(static_cast<std::int64_t>(reply.text().size()) <= limit, "a reply in memory keeps to its limit");
    if (overflow == velto::MemoryReply::Overflow::keep) {
      require(ok, "a reply that keeps a prefix never fails for its length");
      require(body.compare(0, reply.text().size(), reply.text()) == 0, "the kept text is the body's prefix");
    } else if (ok) {
      require(reply.text() == body, "a reply within its limit is the whole body");
    }
  }

  const auto destination = folder() / "reply";
  const std::int64_t expected = mode % 8 < 4 ? length : static_cast<std::int64_t>(mode % 8);
  {
    velto::FileReply reply(destination, expected);
    const bool ok = drive(reply, status, declared, pieces);
    if (ok && status == 200) {
      require(declared == expected && length == expected, "a file is complete only at its exact size");
      std::ifstream in(destination, std::ios::binary);
      const std::string written((std::istreambuf_iterator<char>(in)), {});
      require(written == body, "the file holds the bytes that came");
    } else if (!ok) {
      reply.discard();
      require(!fs::exists(destination), "a failed reply leaves no file");
    }
    if (status != 200) require(reply.errorBody().size() <= velto::FileReply::errorBodyLimit, "an error body is bounded");
  }
  require(!fs::exists(destination), "a file that was not taken is removed");

  decodeAll(status, body);
  return 0;
}
