/*
 * Checks the parts of a send that need no peer: the type a file name gets, what can become an
 * item, the names of the events, and the URL built from an address and a path. The item tests work
 * on real files, because size and kind come from the file system, while the type follows from the
 * chosen name. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TempFolder.hpp"
#include "client/MimeTypes.hpp"
#include "client/OutgoingItem.hpp"
#include "client/PeerRoute.hpp"
#include "client/SendEvent.hpp"

namespace velto {
namespace {

using testing::TempFolder;

// The stream is a temporary and closes within the statement, so the full size is on disk when the
// caller goes on.
void writeFile(const std::filesystem::path& path, std::size_t size) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

TEST(MimeTypes, FileNamesMapThroughTheSystemTable) {
  // Case does not matter and the last extension counts, so "archive.tar.gz" goes by "gz". A dot in
  // a folder name, at the start or at the very end gives no extension, and such names get the
  // general type, as unknown extensions do.
  const std::pair<const char*, const char*> rows[] = {
      {"report.pdf", "application/pdf"},
      {"Summary.txt", "text/plain"},
      {"PHOTO.JPG", "image/jpeg"},
      {"archive.tar.gz", "application/gzip"},
      {"folder.d/notes", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"data.velto-unknown", "application/octet-stream"},
      {"ends-with-dot.", "application/octet-stream"},
      {".bashrc", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& [name, type] : rows) EXPECT_EQ(OutgoingItem::mimeType(name), type) << name;
}

TEST(MimeTypes, TheFirstTypeThatClaimsAnExtensionWins) {
  // "ABC" is the same extension as "abc" and comes too late to claim it. A first word without a
  // slash voids its line, so "xyz" stays unknown, and "r" stands behind a # and is no extension.
  const auto table = MimeTypes::parse(
      "# comment line\n"
      "text/x-first\t\tabc def\n"
      "application/x-second  ABC\n"
      "not-a-type xyz\n"
      "image/x-spaced   q  # trailing comment r\n");
  EXPECT_EQ(table.forFileName("a.abc"), "text/x-first");
  EXPECT_EQ(table.forFileName("a.DEF"), "text/x-first");
  EXPECT_EQ(table.forFileName("a.xyz"), "application/octet-stream");
  EXPECT_EQ(table.forFileName("a.q"), "image/x-spaced");
  EXPECT_EQ(table.forFileName("a.r"), "application/octet-stream");
  EXPECT_EQ(MimeTypes::parse("").forFileName("a.pdf"), "application/octet-stream");
}

TEST(OutgoingItem, AFileTakesItsSizeAndTheTypeOfItsChosenName) {
  TempFolder folder;
  const auto path = folder.path() / "report.pdf";
  writeFile(path, 12345);

  const auto plain = OutgoingItem::makeFile(path);
  ASSERT_NE(plain.file(), nullptr);
  EXPECT_EQ(*plain.file(), (OutgoingItem::File{path, "report.pdf", 12345, "application/pdf"}));
  EXPECT_EQ(plain.displayName(), "report.pdf");

  // The type follows the new name, although the path still ends in ".pdf".
  const auto renamed = OutgoingItem::makeFile(path, "Summary.txt");
  EXPECT_EQ(renamed.file()->name, "Summary.txt");
  EXPECT_EQ(renamed.file()->mime, "text/plain");
  EXPECT_EQ(renamed.displayName(), "Summary.txt");

  // An empty name is not the same as no name: it is kept and does not fall back to the one in the
  // path.
  const auto unnamed = OutgoingItem::makeFile(path, "");
  EXPECT_EQ(unnamed.file()->name, "");
  EXPECT_EQ(unnamed.file()->mime, "application/octet-stream");

  EXPECT_EQ(OutgoingItem::makeFile(path), plain);
  EXPECT_NE(renamed, plain);
}

TEST(OutgoingItem, OnlyAReadableRegularFileMakesAnItem) {
  TempFolder folder;
  EXPECT_THROW(OutgoingItem::makeFile(folder.path() / "missing.txt"), std::filesystem::filesystem_error);
  EXPECT_THROW(OutgoingItem::makeFile(folder.path()), std::filesystem::filesystem_error);
  // Exists and can be read, but is a device and not a regular file. It ends in the same exception
  // type as a missing path or a folder.
  EXPECT_THROW(OutgoingItem::makeFile("/dev/null"), std::filesystem::filesystem_error);
}

TEST(OutgoingItem, TextsAndLinksShowThemselves) {
  const auto text = OutgoingItem::makeText("two\nlines");
  const auto link = OutgoingItem::makeURL("https://example.com/a?b=c");
  EXPECT_EQ(text.displayName(), "two\nlines");
  EXPECT_EQ(link.displayName(), "https://example.com/a?b=c");
  EXPECT_EQ(text.file(), nullptr);
  // The same string as text and as link makes two different items, so the kind takes part in the
  // comparison.
  EXPECT_NE(OutgoingItem::makeText("same"), OutgoingItem::makeURL("same"));
  EXPECT_EQ(OutgoingItem::makeText("same"), OutgoingItem::makeText("same"));
}

TEST(SendEvent, CaseNames) {
  EXPECT_EQ(SendEvent{SendEvent::WaitingForAcceptance{}}.caseName(), "waitingForAcceptance");
  EXPECT_EQ(SendEvent{SendEvent::Accepted{"t"}}.caseName(), "accepted");
  // The inner parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // in the braces.
  EXPECT_EQ(SendEvent{(SendEvent::Progress{1, 2})}.caseName(), "progress");
  EXPECT_EQ(SendEvent{SendEvent::Finished{}}.caseName(), "finished");
}

TEST(PeerRoute, RoutesFollowTheBaseURL) {
  // An IPv4 address loses its zone. An IPv6 address goes into brackets and keeps it, with the
  // percent sign written as %25. The port is written out each time. A space in the host or a port
  // above 65,535 gives no URL.
  const std::tuple<HostPort, const char*, std::optional<std::string>> rows[] = {
      {{"192.0.2.10", 48217}, "v1/info", "https://192.0.2.10:48217/v1/info"},
      {{"192.0.2.10%en0", 48217}, "v1/info", "https://192.0.2.10:48217/v1/info"},
      {{"2001:db8::12", 48217}, "v2/pair/start", "https://[2001:db8::12]:48217/v2/pair/start"},
      {{"fe80::1c2b:3aff:fe4d:5e6f%en0", 1}, "v1/unpair", "https://[fe80::1c2b:3aff:fe4d:5e6f%25en0]:1/v1/unpair"},
      {{"peer.local", 80}, "v1/transfers", "https://peer.local:80/v1/transfers"},
      {{"bad host", 48217}, "v1/info", std::nullopt},
      {{"192.0.2.10", 70000}, "v1/info", std::nullopt},
  };
  for (const auto& [address, path, url] : rows) EXPECT_EQ(PeerRoute::url(address, path), url) << address.host;
}

TEST(PeerRoute, SegmentsCannotChangeTheRequest) {
  // Letters, digits and - . _ ~ stay as they are; other bytes become % and two capital hex digits,
  // so "é" turns into its two UTF-8 bytes. With the slash encoded, "a/../b" remains one segment.
  const std::pair<const char*, const char*> rows[] = {
      {"5f0b8f6e-1c2d-4e3f-8a9b-0c1d2e3f4a5b", "5f0b8f6e-1c2d-4e3f-8a9b-0c1d2e3f4a5b"},
      {"A.b_c~d", "A.b_c~d"},
      {"", ""},
      {"a/../b", "a%2F..%2Fb"},
      {"x?y#z", "x%3Fy%23z"},
      {"sp ace", "sp%20ace"},
      {"cr\r\nlf", "cr%0D%0Alf"},
      {"per%cent", "per%25cent"},
      {"é", "%C3%A9"},
  };
  for (const auto& [text, segment] : rows) EXPECT_EQ(PeerRoute::segment(text), segment) << text;
}

}  // namespace
}  // namespace velto
