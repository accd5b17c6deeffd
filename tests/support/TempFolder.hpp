#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace velto::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velto-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole of a file, byte for byte; empty if it cannot be read.
inline std::string fileContents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Points HOME and the XDG folders into a temporary folder for one test, so that nothing a
// test does reaches the real user's files; restores the environment afterwards.
class IsolatedHome : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto root = folder_.path();
    set("HOME", root / "home");
    set("XDG_CONFIG_HOME", root / "home" / ".config");
    set("XDG_DATA_HOME", root / "home" / ".local" / "share");
    set("XDG_CACHE_HOME", root / "home" / ".cache");
    set("XDG_RUNTIME_DIR", root / "runtime");
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_directories(root / "runtime");
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

  const std::filesystem::path& root() const { return folder_.path(); }
  std::filesystem::path home() const { return folder_.path() / "home"; }

  // Changes one variable of the environment until the test ends.
  void set(const std::string& name, const std::filesystem::path& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
  }

 private:
  void save(const std::string& name) {
    if (saved_.count(name)) return;
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }

  TempFolder folder_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace velto::testing
