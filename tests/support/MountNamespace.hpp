#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Subprocess.hpp"

namespace velto::testing {

// For a test that needs real file systems of its own (a full one, a read-only one) or limits
// on the whole process: the test runs again in a child process, in a mount namespace of its
// own (`unshare`, root only, as CI runs the tests). No other test sees its mounts, and they go
// with the namespace however the child ends.
//
//   TEST_F(Suite, Name) {
//     if (!MountNamespace::entered()) return MountNamespace::runThisTest();
//     ASSERT_TRUE(MountNamespace::mountTmpfs(folder, 1 << 20));
//     ...
struct MountNamespace {
  static constexpr const char* variable = "VELTO_TEST_MOUNT_NAMESPACE";

  // Whether this process is the child in its namespace.
  static bool entered() { return std::getenv(variable) != nullptr; }

  // Runs the current test in the child; its outcome is this test's (skipped where the machine
  // cannot make the namespace).
  static void runThisTest() {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    if (!Subprocess::onPath("unshare")) GTEST_SKIP() << "no unshare";
    {
      Subprocess probe({"unshare", "--mount", "true"});
      probe.finish();
      if (probe.exitCode() != 0) GTEST_SKIP() << "no mount namespace here";
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    Subprocess child({"unshare", "--mount", "--propagation", "private", "env", std::string(variable) + "=1",
                      self.string(),
                      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name(),
                      "--gtest_color=no"});
    const auto output = child.finish();
    if (child.exitCode() == 0 && output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  }

  // A tmpfs of `bytes` at `at` (created when missing), in the child only.
  static bool mountTmpfs(const std::filesystem::path& at, std::size_t bytes, bool readOnly = false) {
    if (!entered()) return false;
    std::filesystem::create_directories(at);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    return ::mount("velto-test", at.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
  }
  static bool unmount(const std::filesystem::path& at) { return ::umount2(at.c_str(), MNT_DETACH) == 0; }
};

}  // namespace velto::testing
