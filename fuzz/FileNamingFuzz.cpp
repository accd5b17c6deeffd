// Names of received files come from the sending device. Whatever it sends, the sanitised
// name is one safe, bounded file name, its numbered variants stay file names the file
// system accepts, and a name cut to a byte budget fits it and stays UTF-8.
//
// Input: one byte of byte budget for capUTF8, one byte that picks the variant's number, then
// the name.

#include <climits>
#include <limits>
#include <string>

#include "FuzzCheck.hpp"
#include "kit/FileNaming.hpp"
#include "kit/Text.hpp"

namespace {

using velto::fuzz::require;

// No byte below 0x20, no DEL and no C1 control (U+0080 to U+009F, "\xC2\x80" to "\xC2\x9F").
bool holdsControl(const std::string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    if (byte == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9f) return true;
  }
  return false;
}

bool isTrimmedEnd(char c) { return c == '.' || c == ' '; }

void checkFileName(const std::string& name) {
  require(!name.empty(), "a file name is never empty");
  require(velto::Text::isValidUTF8(name), "a file name is UTF-8");
  require(name.find('/') == std::string::npos, "a file name holds no slash");
  require(name.find('\0') == std::string::npos, "a file name holds no NUL");
  require(name != "." && name != "..", "a file name is not a folder reference");
  require(name.size() <= NAME_MAX, "a file name fits the file system");
}

std::int64_t variantNumber(std::uint8_t pick) {
  if (pick == 255) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(pick) - 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t budget = data[0];
  const std::int64_t number = variantNumber(data[1]);
  const auto name = velto::fuzz::text(data + 2, size - 2);

  const std::string safe = velto::FileNaming::sanitize(name);
  checkFileName(safe);
  require(safe.size() <= velto::FileNaming::maxNameBytes, "a sanitised name is at most 200 bytes");
  require(safe.find_first_of("/\\:*?\"<>|") == std::string::npos, "a sanitised name holds no forbidden character");
  require(!holdsControl(safe), "a sanitised name holds no control character");
  require(!isTrimmedEnd(safe.front()) && !isTrimmedEnd(safe.back()), "a sanitised name starts and ends with no dot or space");

  const std::string numbered = velto::FileNaming::variant(safe, number);
  checkFileName(numbered);
  if (number < 1) require(numbered == safe, "variant 0 is the name itself");
  else require(numbered != safe, "a numbered variant differs from the name");

  const std::string cut = velto::FileNaming::capUTF8(name, budget);
  require(cut.size() <= budget, "a capped name fits its budget");
  require(velto::Text::isValidUTF8(cut), "a capped name is UTF-8");
  const std::string repaired = velto::Text::repairUTF8(name);
  if (repaired.size() <= budget) require(cut == repaired, "a name within its budget is kept whole");
  return 0;
}
