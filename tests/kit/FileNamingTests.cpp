#include "kit/FileNaming.hpp"

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OtherFileSystemFolder.hpp"
#include "TempFolder.hpp"

namespace fs = std::filesystem;

namespace velto {
namespace {

std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

void writeFile(const fs::path& file, const std::string& contents) { std::ofstream(file, std::ios::binary) << contents; }

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct NameCase {
  std::string input;
  std::string expected;
};

TEST(FileNaming, SanitizeTable) {
  const std::vector<NameCase> cases = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\Windows\\win.ini", "win.ini"},
      {"mixed/..\\name.txt", "name.txt"},
      {"folder/", "file"},
      {"", "file"},
      {"...", "file"},
      {" . ", "file"},
      {"\x01\x1f\x7f", "file"},
      {"\xc2\x80\xc2\x9f", "file"},  // C1 controls
      {":*?\"<>|", "file"},
      {". hidden .", "hidden"},
      {"a.b.c", "a.b.c"},
      {"re:po*rt?\"<>|.txt", "report.txt"},
      {"tab\there", "tabhere"},
      {std::string("nul\0byte", 8), "nulbyte"},
      {"\xc2\xa0spaced\xe3\x80\x80", "spaced"},   // no-break space and ideographic space
      {"e\xcc\x81" "cole.txt", "e\xcc\x81" "cole.txt"},  // a combining accent stays with its letter
      {"\xff.txt", "\xef\xbf\xbd.txt"},             // bytes that are not UTF-8 are replaced
      // A separator that a combining mark joins (or a prepended letter precedes) is still one.
      {"evil/\xcc\x81..", "file"},
      {"a\xd8\x80/b.txt", "b.txt"},
      {"x/\xcc\x81" "../\xcc\x81" "etc", "etc"},
      {"name\xcc\x81:\xcc\x81" "x", "name\xcc\x81x"},
      // Format characters: a right-to-left override would show "rlo\u202Etxt.sh" as "rlohs.txt".
      {"rlo\u202Etxt.sh", "rlotxt.sh"},
      {"\u200Bzero\uFEFFwidth\u2066iso\u2069\u200E.txt", "zerowidthiso.txt"},
      {"\u202E\u200F", "file"},
      {"\U0001F469\u200D\U0001F4BB.png", "\U0001F469\u200D\U0001F4BB.png"},  // a joined emoji stays one
  };
  for (const auto& c : cases) EXPECT_EQ(FileNaming::sanitize(c.input), c.expected) << "input: " << c.input;
}

TEST(FileNaming, SanitizeCapsAt200BytesKeepingTheExtension) {
  const std::vector<NameCase> cases = {
      // 296 letters and ".pdf": 196 letters are kept before the extension.
      {repeat("a", 296) + ".pdf", repeat("a", 196) + ".pdf"},
      // An extension of 16 bytes is kept, one of 17 is not: the name is simply cut.
      {repeat("a", 300) + "." + repeat("b", 16), repeat("a", 183) + "." + repeat("b", 16)},
      {repeat("a", 300) + "." + repeat("b", 17), repeat("a", 200)},
      // Three-byte characters: 65 fit into 196 bytes, so the result is 199 bytes.
      {repeat("\xe2\x82\xac", 100) + ".txt", repeat("\xe2\x82\xac", 65) + ".txt"},
      // Grapheme clusters are kept whole: a letter never loses its accent.
      {repeat("e\xcc\x81", 100) + ".txt", repeat("e\xcc\x81", 65) + ".txt"},
      // A family emoji is one 18-byte character.
      {repeat("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 20) + ".txt",
       repeat("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 10) + ".txt"},
      // The cut may leave a space at the end, which is trimmed again.
      {repeat("a", 199) + " " + repeat("b", 20), repeat("a", 199)},
  };
  for (const auto& c : cases) {
    const auto result = FileNaming::sanitize(c.input);
    EXPECT_EQ(result, c.expected) << "input of " << c.input.size() << " bytes";
    EXPECT_LE(result.size(), FileNaming::maxNameBytes);
  }
}

TEST(FileNaming, CapUTF8) {
  EXPECT_EQ(FileNaming::capUTF8("short.txt", 63), "short.txt");
  EXPECT_EQ(FileNaming::capUTF8(repeat("n", 70), 63), repeat("n", 63));
  EXPECT_EQ(FileNaming::capUTF8(repeat("n", 70) + ".txt", 63), repeat("n", 59) + ".txt");
  // A budget smaller than the extension keeps no extension rather than overrunning.
  EXPECT_EQ(FileNaming::capUTF8("abcdefgh.extension", 5), "abcde");
  EXPECT_EQ(FileNaming::capUTF8(repeat("\xc3\xa9", 40), 63), repeat("\xc3\xa9", 31));
}

TEST(FileNaming, VariantTable) {
  struct Case {
    std::string name;
    std::int64_t n;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"report.pdf", 2, "report (2).pdf"},   {"README", 1, "README (1)"},
      {"archive.tar.gz", 1, "archive.tar (1).gz"}, {"report.pdf", 0, "report.pdf"},
      {"report.pdf", -3, "report.pdf"},     {".bashrc", 1, ".bashrc (1)"},
      {"notes. draft", 4, "notes. draft (4)"}, {"trailing.", 1, "trailing. (1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNaming::variant(c.name, c.n), c.expected) << c.name << " " << c.n;
}

TEST(FileNaming, UniqueURLSkipsTakenNamesIncludingDanglingLinks) {
  testing::TempFolder folder;
  EXPECT_EQ(FileNaming::uniqueURL(folder.path(), "../report.pdf"), folder.path() / "report.pdf");
  writeFile(folder.path() / "report.pdf", "0");
  fs::create_directory(folder.path() / "report (1).pdf");
  fs::create_symlink(folder.path() / "missing", folder.path() / "report (2).pdf");
  EXPECT_EQ(FileNaming::uniqueURL(folder.path(), "report.pdf"), folder.path() / "report (3).pdf");
}

TEST(FileNaming, MoveUniquelyNeverReplacesAndCreatesTheFolder) {
  testing::TempFolder root;
  const auto folder = root.path() / "Downloads" / "nested";
  const auto first = root.path() / "a.part";
  writeFile(first, "first");
  EXPECT_EQ(FileNaming::moveUniquely(first, folder, "photo.jpg"), folder / "photo.jpg");

  writeFile(folder / "photo (1).jpg", "taken");
  const auto second = root.path() / "b.part";
  writeFile(second, "second");
  const auto placed = FileNaming::moveUniquely(second, folder, "sub/photo.jpg");
  EXPECT_EQ(placed, folder / "photo (2).jpg");
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(readFile(folder / "photo.jpg"), "first");
  EXPECT_EQ(readFile(folder / "photo (1).jpg"), "taken");
  EXPECT_EQ(readFile(placed), "second");
}

TEST(FileNaming, MoveUniquelyThrowsAndLeavesNothingForAMissingSource) {
  testing::TempFolder root;
  EXPECT_THROW(FileNaming::moveUniquely(root.path() / "gone.part", root.path() / "out", "x.txt"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_empty(root.path() / "out"));
}

TEST(FileNaming, ConcurrentMovesOfOneNameAllLand) {
  testing::TempFolder root;
  const auto folder = root.path() / "out";
  constexpr int count = 16;
  for (int i = 0; i < count; ++i) writeFile(root.path() / (std::to_string(i) + ".part"), std::to_string(i));
  std::vector<std::thread> threads;
  std::vector<fs::path> placed(count);
  for (int i = 0; i < count; ++i)
    threads.emplace_back([&, i] { placed[i] = FileNaming::moveUniquely(root.path() / (std::to_string(i) + ".part"), folder, "same.txt"); });
  for (auto& t : threads) t.join();
  std::set<fs::path> distinct(placed.begin(), placed.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) EXPECT_EQ(readFile(placed[i]), std::to_string(i));
}

TEST(FileNaming, MoveUniquelyAcrossFileSystems) {
  testing::TempFolder root;
  const testing::OtherFileSystemFolder otherFolder(root.path());
  if (!otherFolder.exists()) GTEST_SKIP() << "one file system only";
  const fs::path& other = otherFolder.path();
  writeFile(other / "clip.txt", "taken");
  const auto source = root.path() / "upload.part";
  writeFile(source, "payload");
  const auto placed = FileNaming::moveUniquely(source, other, "clip.txt");
  EXPECT_EQ(placed, other / "clip (1).txt");
  EXPECT_EQ(readFile(placed), "payload");
  EXPECT_EQ(readFile(other / "clip.txt"), "taken");
  EXPECT_FALSE(fs::exists(source));
  // No staged copy is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 2);
}

TEST(FileNaming, ACopyAcrossFileSystemsNeverShowsHalfDoneAndStopsWhenAsked) {
  testing::TempFolder root;
  const testing::OtherFileSystemFolder otherFolder(root.path());
  if (!otherFolder.exists()) GTEST_SKIP() << "one file system only";
  const fs::path& other = otherFolder.path();
  // The source is a pipe that the test feeds, so the copy is under way for as long as the
  // test wants: it cannot be renamed across file systems and is copied piece by piece.
  const auto source = root.path() / "upload.part";
  ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
  std::stop_source stop;
  std::optional<fs::filesystem_error> failure;
  std::thread mover([&] {
    try {
      FileNaming::moveUniquely(source, other, "clip.bin", stop.get_token());
    } catch (const fs::filesystem_error& error) {
      failure = error;
    }
  });
  {
    std::ofstream feed(source, std::ios::binary);
    feed << std::string(4096, 'a') << std::flush;
    // Give the copy time to take the first piece: whether or not it has, nothing may show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::is_empty(other));
    stop.request_stop();
    feed << std::string(4096, 'b') << std::flush;
  }
  mover.join();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), std::errc::operation_canceled);
  EXPECT_TRUE(fs::is_empty(other));
  EXPECT_TRUE(fs::exists(source));
}

}  // namespace
}  // namespace velto
