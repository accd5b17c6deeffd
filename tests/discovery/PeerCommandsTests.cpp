/*
 * Runs the velto-peer program as a subprocess and checks its command line: help exits with 0 and
 * names the commands, while wrong arguments exit with 2 and leave standard output empty.
 */
#include <gtest/gtest.h>

#include "Subprocess.hpp"

namespace velto::testing {
namespace {

TEST(PeerDiscoveryCommandsTest, MistakesAreReportedWithTheUsage) {
  Subprocess help({VELTO_PEER, "--help"});
  const auto text = help.finish();
  EXPECT_EQ(help.exitCode(), 0);
  for (const char* part : {"velto-peer advertise --port P [--name NAME]", "velto-peer browse [--seconds S]",
                           R"({"advertising":true,)", R"({"nearby":[)", "velto-peer serve"})
    EXPECT_NE(text.find(part), std::string::npos) << part;

  // The first entry spells out its type so that the braced lists after it can be deduced. Ports 0
  // and 70000 lie on either side of the valid range of 1 to 65535.
  for (const auto& wrong : {std::vector<std::string>{"advertise"},
                            {"advertise", "--port", "0"},
                            {"advertise", "--port", "70000"},
                            {"advertise", "--port", "80", "--name"},
                            {"browse", "--seconds", "0"},
                            {"browse", "--seconds", "soon"},
                            {"browse", "--bogus"}}) {
    std::vector<std::string> arguments{VELTO_PEER};
    arguments.insert(arguments.end(), wrong.begin(), wrong.end());
    Subprocess run(arguments);
    EXPECT_EQ(run.finish(), "");  // the mistake and the usage go to standard error
    EXPECT_EQ(run.exitCode(), 2) << wrong.back();
  }
}

}  // namespace
}  // namespace velto::testing
