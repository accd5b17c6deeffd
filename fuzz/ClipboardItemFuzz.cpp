// Clipboard items as peers push them, from untrusted bytes: decoding, validity, the content
// hash, the summary and the preview never crash; a decoded item survives its own encoding
// unchanged, a valid one stays valid, and the texts meant for a notice are one line of UTF-8.

#include <algorithm>

#include "FuzzCheck.hpp"
#include "kit/ClipboardHash.hpp"
#include "kit/ClipboardItem.hpp"
#include "kit/Text.hpp"

namespace {

using velto::fuzz::require;

void checkNoticeText(const std::string& text) {
  require(velto::Text::isValidUTF8(text), "a notice text is UTF-8");
  require(text.find_first_of("\r\n") == std::string::npos, "a notice text is one line");
}

bool isLowercaseHexDigest(const std::string& hash) {
  return hash.size() == 64 &&
         std::all_of(hash.begin(), hash.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = velto::fuzz::text(data, size);

  const std::string preview = velto::ClipboardItem::preview(input);
  checkNoticeText(preview);
  require(velto::Text::characterCount(preview) <= 41, "a preview is at most 40 characters and an ellipsis");

  const auto item = velto::json::decode<velto::ClipboardItem>(input);
  if (!item) return 0;

  const bool valid = item->isValid();
  for (const auto& rep : item->reps) {
    (void)rep.bytes();
    if (valid) require(rep.isValid(), "a valid item holds valid representations");
  }
  require(isLowercaseHexDigest(velto::ClipboardHash::compute(item->reps)), "the hash is 64 lowercase hex digits");
  checkNoticeText(item->summary(true));
  checkNoticeText(item->summary(false));
  (void)item->hasLazyReps();

  const auto again = velto::json::decode<velto::ClipboardItem>(velto::json::encode(velto::toJSON(*item)));
  require(again.has_value(), "an encoded item decodes");
  require(*again == *item, "an encoded item decodes to the same value");
  if (valid) {
    require(again->isValid(), "a valid item stays valid through JSON");
    const velto::ClipboardItem rebuilt(item->id, item->origin, item->ts, item->reps);
    require(rebuilt.hash == item->hash, "a valid item's hash is the hash of its representations");
  }
  return 0;
}
