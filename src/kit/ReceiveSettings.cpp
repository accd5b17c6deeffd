/*
 * Builds the default receive settings and converts settings to and from JSON. Policies travel as
 * their raw text and are parsed back on reading, where one unknown policy text fails the whole
 * read.
 */
#include "kit/ReceiveSettings.hpp"

namespace velto {

ReceiveSettings ReceiveSettings::defaults(std::string name) {
  // Everything but the name comes from the member initializers in the struct.
  ReceiveSettings settings;
  settings.name = std::move(name);
  return settings;
}

Json toJSON(const ReceiveSettings& value) {
  return Json{{"name", value.name},
              {"receiving", value.receiving},
              {"knownPolicy", rawValue(value.knownPolicy)},
              {"unknownPolicy", rawValue(value.unknownPolicy)},
              {"clipboardSync", value.clipboardSync},
              {"clipboardPaused", value.clipboardPaused},
              {"clipboardPreviews", value.clipboardPreviews},
              {"copyReceivedFiles", value.copyReceivedFiles}};
}

bool fromJSON(const Json& json, ReceiveSettings& out) {
  std::string knownRaw;
  std::string unknownRaw;
  // Optionals keep an absent switch apart from a stored false, which matters for
  // `copyReceivedFiles`, whose fallback is true.
  std::optional<bool> clipboardSync;
  std::optional<bool> clipboardPaused;
  std::optional<bool> clipboardPreviews;
  std::optional<bool> copyReceivedFiles;
  // The checks stop at the first failure, and `out.name` and `out.receiving` are filled directly.
  // After a false return `out` may be partly changed, so use it only after true.
  if (!json::requiredString(json, "name", out.name) || !json::requiredBool(json, "receiving", out.receiving) ||
      !json::requiredString(json, "knownPolicy", knownRaw) || !json::requiredString(json, "unknownPolicy", unknownRaw) ||
      !json::optionalBool(json, "clipboardSync", clipboardSync) ||
      !json::optionalBool(json, "clipboardPaused", clipboardPaused) ||
      !json::optionalBool(json, "clipboardPreviews", clipboardPreviews) ||
      !json::optionalBool(json, "copyReceivedFiles", copyReceivedFiles))
    return false;
  const auto known = knownPolicyFromRaw(knownRaw);
  const auto unknown = unknownPolicyFromRaw(unknownRaw);
  if (!known || !unknown) return false;
  out.knownPolicy = *known;
  out.unknownPolicy = *unknown;
  // These fallbacks repeat the struct's member initializers; change both together, or defaults and
  // older stored values will disagree.
  out.clipboardSync = clipboardSync.value_or(false);
  out.clipboardPaused = clipboardPaused.value_or(false);
  out.clipboardPreviews = clipboardPreviews.value_or(false);
  out.copyReceivedFiles = copyReceivedFiles.value_or(true);
  return true;
}

}  // namespace velto
