/*
 * Checks the filter for web links and the mapping between enum values and their raw strings. Links
 * go through one table that pairs each text with acceptance, and absent text counts as refused.
 * Platforms and policies are parsed from raw text, where near misses must give no value, and some
 * are turned back into raw text or a display name.
 */
#include "kit/DevicePlatform.hpp"
#include "kit/ReceivePolicy.hpp"
#include "kit/Velto.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(Velto, WebURLAcceptsOnlyHttpAndHttps) {
  struct Case {
    std::optional<std::string> text;
    bool accepted;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c#d", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"HtTp://x", true},
      {"http://example.com/%41", true},
      {"ftp://example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:a@b.c", false},
      {"example.com", false},
      {"://example.com", false},
      {"", false},
      {std::nullopt, false},
      {"https://exa mple.com", false},
      {"https://example.com/%zz", false},
      {"https://example.com/%4", false},
      {"1http://example.com", false},
  };
  for (const auto& c : cases) {
    const auto url = Velto::webURL(c.text);
    EXPECT_EQ(url.has_value(), c.accepted) << c.text.value_or("<none>");
    if (url) {
      EXPECT_EQ(*url, *c.text);
    }
  }
}

TEST(Velto, PlatformsAndPoliciesMatchRawValuesExactly) {
  EXPECT_EQ(devicePlatformFromRaw("ios"), DevicePlatform::ios);
  EXPECT_EQ(devicePlatformFromRaw("android"), DevicePlatform::android);
  EXPECT_EQ(devicePlatformFromRaw("macos"), DevicePlatform::macos);
  EXPECT_EQ(devicePlatformFromRaw("windows"), DevicePlatform::windows);
  // Matching is by exact bytes, so other capitals, a leading space and an unlisted platform give
  // no value instead of a default.
  for (const char* raw : {"iOS", "MacOS", "linux", "", " ios"}) EXPECT_FALSE(devicePlatformFromRaw(raw)) << raw;
  EXPECT_EQ(displayName(DevicePlatform::windows), "Windows PC");
  EXPECT_EQ(displayName(DevicePlatform::ios), "iPhone");
  EXPECT_TRUE(isPhone(DevicePlatform::android));
  EXPECT_FALSE(isPhone(DevicePlatform::macos));
  EXPECT_EQ(rawValue(DevicePlatforms::announced), "macos");

  EXPECT_EQ(knownPolicyFromRaw("auto"), KnownPolicy::autoAccept);
  EXPECT_EQ(knownPolicyFromRaw("ask"), KnownPolicy::ask);
  EXPECT_FALSE(knownPolicyFromRaw("Auto"));
  EXPECT_EQ(unknownPolicyFromRaw("onlyMine"), UnknownPolicy::onlyMine);
  EXPECT_FALSE(unknownPolicyFromRaw("onlymine"));
  // The raw string is "auto" although the enumerator is autoAccept, so renaming one must not
  // change the other.
  EXPECT_EQ(rawValue(KnownPolicy::autoAccept), "auto");
  EXPECT_EQ(rawValue(UnknownPolicy::onlyMine), "onlyMine");
}

}  // namespace
}  // namespace velto
