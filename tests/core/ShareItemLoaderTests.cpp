/*
 * Checks how shared content (file lists, links, text, raw data) turns into the items that get
 * sent. Most tests build a SharedItem, pass it to loadNow and compare the result as short strings
 * made by describe, while the last goes through the asynchronous load on a runtime. Local files
 * keep their own path, whereas raw data is written below the folder that outgoing() names. Tests
 * of those copies look at the disk as well, since names, folder layout, permissions and lifetime
 * matter there.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "TempFolder.hpp"
#include "TestRuntime.hpp"
#include "core/ShareItemLoader.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, so a comparison is exact.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file shows only its name, so tests that care where it lies must check the path themselves.
// Whatever is neither file nor text is shown as a url.
std::string describe(const OutgoingItem& item) {
  if (const auto* file = item.file()) return "file " + file->name;
  if (std::holds_alternative<OutgoingItem::Text>(item.value)) return "text " + item.displayName();
  return "url " + item.displayName();
}

std::vector<std::string> describe(const std::vector<OutgoingItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(describe(item));
  return out;
}

// Builds one item offered in several formats at once, as a drag or clipboard does, to show which
// format wins. The formats keep the order given.
SharedItem withFormats(std::vector<std::pair<std::string, std::string>> formats, std::optional<std::string> name = {}) {
  SharedItem item;
  for (auto& [mime, data] : formats) item.formats.push_back({mime, bytesOf(data)});
  item.suggestedName = std::move(name);
  return item;
}

class ShareItemLoaderTest : public IsolatedHome {
 protected:
  fs::path outgoing() const { return home() / ".cache" / "velto" / "VeltoOutgoing"; }
  // The name may hold a subfolder, as in "my files/...", because missing parents are created
  // first.
  fs::path write(const std::string& name, const std::string& text) {
    const auto path = root() / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  ShareItemLoader loader;
};

TEST_F(ShareItemLoaderTest, LocalFilesAreSentFromWhereTheyLie) {
  // The space, the umlauts, # and % would each be altered or cut by careless URI handling; path
  // and name must come back unchanged.
  const auto spaced = write("my files/Ünïcode #1%.txt", "hello");
  const auto plain = write("b.bin", std::string(1000, 'x'));
  fs::create_directories(root() / "a folder");

  // Four paths go in and two items come out: the folder and the missing file are dropped without
  // failing the rest, and the order stays.
  const auto items = loader.loadNow(SharedItem::files({spaced, root() / "a folder", root() / "missing", plain}));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].file()->path, spaced);
  EXPECT_EQ(items[0].file()->name, "Ünïcode #1%.txt");
  EXPECT_EQ(items[0].file()->size, 5);
  EXPECT_EQ(items[1].file()->path, plain);
  EXPECT_EQ(items[1].file()->size, 1000);
  EXPECT_FALSE(fs::exists(outgoing()));

  // As file managers copy them; only this machine's files count.
  const auto copied = withFormats({{"x-special/gnome-copied-files", "copy\nfile://" + plain.string()},
                                   {"text/plain", plain.string()}});
  EXPECT_EQ(describe(loader.loadNow(copied)), std::vector<std::string>{"file b.bin"});
  // The same path is listed under two hosts. Only the localhost line yields an item, so one file
  // is expected, not two.
  const auto byHost = SharedItem::uriList("file://localhost" + plain.string() + "\r\nfile://elsewhere" + plain.string());
  EXPECT_EQ(describe(loader.loadNow(byHost)), std::vector<std::string>{"file b.bin"});
  // A file that is gone is not sent as a link or as text either.
  EXPECT_TRUE(loader.loadNow(withFormats({{"text/uri-list", "file:///nowhere/x"}, {"text/plain", "/nowhere/x"}})).empty());
}

TEST_F(ShareItemLoaderTest, LinksTextAndDataEachBecomeTheirKindOfItem) {
  // In UTF-8 the byte e9 opens a three-byte sequence, but the string ends there, so this is not
  // valid text and is expected as a file.
  const std::string notUTF8 = "caf\xe9";
  // Where several formats are offered, one item is expected: the image wins over its link, and
  // plain text over its markup. In a link list the # line is skipped.
  const struct {
    const char* what;
    SharedItem item;
    std::vector<std::string> expected;
  } cases[] = {
      {"a list of links", SharedItem::uriList("https://a.example/x?y=1\r\n# a comment\r\nhttps://b.example\r\n"),
       {"url https://a.example/x?y=1", "url https://b.example"}},
      {"a browser's link", withFormats({{"text/x-moz-url", "https://c.example/\nTitle"}, {"text/plain", "Title"}}),
       {"url https://c.example/"}},
      {"a link dragged with its image", withFormats({{"text/uri-list", "https://a.example/i.png"}, {"image/png", "PNG"}}),
       {"file Pasted image.png"}},
      {"text", SharedItem::text("Grüße\nline two"), {"text Grüße\nline two"}},
      {"text with its markup", withFormats({{"text/html", "<b>hi</b>"}, {"text/plain", "hi"}}), {"text hi"}},
      {"text that is not UTF-8", withFormats({{"text/plain", notUTF8}}), {"file file.txt"}},
      {"an image from the clipboard", SharedItem::data("image/png", bytesOf("PNG")), {"file Pasted image.png"}},
      {"nothing at all", SharedItem{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(loader.loadNow(c.item)), c.expected) << c.what;
}

TEST_F(ShareItemLoaderTest, DataIsWrittenUnderItsSuggestedNameWithTheTypesExtension) {
  // The type's extension is added only where the name lacks one: "Holiday" becomes "Holiday.jpeg",
  // but "Holiday.JPG" stays. An unknown type adds nothing. Of a suggested path only the last part
  // counts, so "../../etc/passwd" gives "passwd" and cannot leave the folder; "///" has no last
  // part and becomes "file".
  const struct {
    std::optional<std::string> suggested;
    const char* mime;
    const char* expected;
  } cases[] = {
      {"Holiday", "image/jpeg", "Holiday.jpeg"},
      {"Holiday.JPG", "image/jpeg", "Holiday.JPG"},
      {std::nullopt, "image/png", "Pasted image.png"},
      {"Notes", "application/x-velto-unknown", "Notes"},
      {"../../etc/passwd", "application/x-velto-unknown", "passwd"},
      {"///", "application/x-velto-unknown", "file"},
  };
  // A set drops duplicates, so its size equals the number of cases only if no two copies shared a
  // folder.
  std::set<fs::path> folders;
  for (const auto& c : cases) {
    const auto items = loader.loadNow(SharedItem::data(c.mime, bytesOf("data"), c.suggested));
    ASSERT_EQ(items.size(), 1u) << c.expected;
    const auto& file = *items[0].file();
    EXPECT_EQ(file.path.filename(), c.expected);
    EXPECT_EQ(file.name, c.expected);
    EXPECT_EQ(contents(file.path), "data");
    // Each copy in a folder of its own, inside this process's folder.
    EXPECT_EQ(file.path.parent_path().parent_path().parent_path(), outgoing());
    folders.insert(file.path.parent_path());
  }
  EXPECT_EQ(folders.size(), std::size(cases));
}

TEST_F(ShareItemLoaderTest, CopiesStayPrivateApartAndGoWithCleanTemp) {
  loader.cleanTemp();  // nothing to clean yet
  const auto source = write("Report.pdf", "pdf");
  const auto first = loader.copyToTemp(source, "Report.pdf");
  const auto second = loader.copyToTemp(source, "Report.pdf");
  EXPECT_NE(first, second);
  EXPECT_EQ(contents(second), "pdf");
  struct stat info {};
  ASSERT_EQ(::stat(outgoing().c_str(), &info), 0);
  // The mask strips the file type bits from st_mode, leaving the permissions: full access for the
  // owner, none for others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Another loader (as of another process) keeps its own copies when this one cleans.
  const auto own = first.parent_path().parent_path();
  // Held in an optional so that the test can destroy this loader at a chosen point with reset().
  std::optional<ShareItemLoader> another(std::in_place);
  const auto other = another->copyToTemp(source, "Other.pdf");
  EXPECT_NE(other.parent_path().parent_path(), own);
  // A copied loader shares the folder of the one it came from: cleaning through the copy removes
  // the files that `loader` made. The shared folder itself stays.
  ShareItemLoader sameProcess = loader;
  sameProcess.cleanTemp();
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_TRUE(fs::exists(own));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_THROW(loader.copyToTemp(root() / "missing", "x"), fs::filesystem_error);

  // The last copy of a loader takes its folder along.
  const auto otherFolder = other.parent_path().parent_path();
  another.reset();
  EXPECT_FALSE(fs::exists(otherFolder));
}

TEST_F(ShareItemLoaderTest, LoadsOnThePoolInTheOrderGiven) {
  TestRuntime main;
  const auto file = write("a.txt", "a");
  // Empty until the coroutine has finished, which tells "not loaded yet" apart from an empty
  // result.
  std::optional<std::vector<OutgoingItem>> items;
  main.runtime.spawn([&]() -> asio::awaitable<void> {
    std::vector<SharedItem> shared{SharedItem::text("first"), SharedItem::files({file}), SharedItem::uriList("https://x.example")};
    auto loading = loader.load(main.runtime, std::move(shared));
    items = co_await std::move(loading);
  });
  // The coroutine writes to locals of this test, so the test waits here for its result before
  // reading it.
  ASSERT_TRUE(main.runUntil([&] { return items.has_value(); }));
  EXPECT_EQ(describe(*items), (std::vector<std::string>{"text first", "file a.txt", "url https://x.example"}));
}

}  // namespace
}  // namespace velto::testing
