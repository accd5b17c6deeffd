/*
 * Writes sample machine-info texts to a temporary file and checks which name HostName::prettyName
 * takes from each.
 */
#include "platform/HostName.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "TempFolder.hpp"

namespace velto::testing {
namespace {

TEST(HostNameTest, ThePrettyNameOfMachineInfo) {
  TempFolder folder;
  const auto info = folder.path() / "machine-info";
  // The apostrophe of an unquoted value stays, quotes around a value go and \" inside them becomes
  // ". An empty value counts as none, like a missing key.
  const std::pair<const char*, std::optional<std::string>> rows[] = {
      {"PRETTY_HOSTNAME=Den's laptop\n", "Den's laptop"},
      {"CHASSIS=laptop\nPRETTY_HOSTNAME=\"Den's \\\"work\\\" laptop\"\n", "Den's \"work\" laptop"},
      {"PRETTY_HOSTNAME='Studio'\n", "Studio"},
      {"PRETTY_HOSTNAME=\n", std::nullopt},
      {"CHASSIS=desktop\n", std::nullopt},
  };
  for (const auto& [text, name] : rows) {
    std::ofstream(info) << text;
    EXPECT_EQ(HostName::prettyName(info), name) << text;
  }
  EXPECT_EQ(HostName::prettyName(folder.path() / "missing"), std::nullopt);
  EXPECT_FALSE(HostName::current().empty());
}

}  // namespace
}  // namespace velto::testing
