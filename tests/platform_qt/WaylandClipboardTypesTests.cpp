// What the Wayland clipboard reads of another program's copy and offers of ours (no compositor
// needed).
#include <QMimeData>

#include <gtest/gtest.h>

#include "platform/qt/ClipboardPayload.hpp"
#include "platform/qt/WaylandClipboard.hpp"

namespace velto {
namespace {

std::vector<std::string> typesRead(const std::vector<std::string>& offered, const std::set<QString>& unread = {}) {
  std::vector<std::string> types;
  for (const auto& wanted : WaylandClipboard::wanted(offered, unread)) types.push_back(wanted.type);
  return types;
}

TEST(WaylandClipboardTypes, OneTextTypeTheSyncsFormatsAndTheFirstImageAreRead) {
  const struct {
    std::vector<std::string> offered;
    std::vector<std::string> read;
  } cases[] = {
      // A GTK program: UTF-8 text first, the X11 names not read again.
      {{"text/plain", "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT"}, {"text/plain;charset=utf-8"}},
      {{"STRING", "UTF8_STRING"}, {"UTF8_STRING"}},
      // A browser: text, HTML and link; its private types are listed, not read.
      {{"text/html", "text/_moz_htmlcontext", "text/plain;charset=utf-8", "text/x-moz-url"},
       {"text/plain;charset=utf-8", "text/html", "text/x-moz-url"}},
      // A file manager.
      {{"x-special/gnome-copied-files", "text/uri-list"}, {"text/uri-list", "x-special/gnome-copied-files"}},
      // An image offered in several forms: only the first the sync takes.
      {{"image/bmp", "image/jpeg", "image/png"}, {"image/png"}},
      {{"image/tiff", "image/heic"}, {"image/tiff"}},
      {{"application/x-custom"}, {}},
  };
  for (const auto& [offered, read] : cases) EXPECT_EQ(typesRead(offered), read);

  const auto limits = WaylandClipboard::wanted({"text/plain", "image/png"});
  ASSERT_EQ(limits.size(), 2u);
  EXPECT_EQ(limits[0].limit, WaylandClipboard::maxTextRead);
  EXPECT_EQ(limits[1].limit, WaylandClipboard::maxImageRead);
}

TEST(WaylandClipboardTypes, NothingOfAMarkedCopyIsRead) {
  EXPECT_TRUE(typesRead({"text/plain", "x-kde-passwordManagerHint"}, {"x-kde-passwordManagerHint"}).empty());
  EXPECT_EQ(typesRead({"text/plain"}, {"x-kde-passwordManagerHint"}), std::vector<std::string>{"text/plain"});
}

TEST(WaylandClipboardTypes, OurTextIsOfferedUnderEveryNameOfPlainText) {
  const auto mime = ClipboardPayload{.text = "t", .html = "<b>t</b>"}.toMimeData();
  const auto offered = WaylandClipboard::offeredTypes(*mime);
  for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT", "text/html"})
    EXPECT_NE(std::find(offered.begin(), offered.end(), type), offered.end()) << type;
  EXPECT_EQ(offered.size(), 6u);
}

}  // namespace
}  // namespace velto
