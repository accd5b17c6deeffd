/*
 * Checks turning opening at login on and off through an XDG autostart entry, with real files under
 * the fixture's home(). Tests either call change() and then look at the disk themselves, or write
 * an entry by hand and ask isEnabled(). On success change() returns no value, on failure a notice
 * for the user. After a failure isEnabled() must still tell what is on disk, not what was asked
 * for.
 */
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "PermissionChecks.hpp"
#include "TempFolder.hpp"
#include "platform/qt/XdgAutostartLoginItem.hpp"

namespace fs = std::filesystem;

namespace velto {
namespace {

// A file that cannot be opened gives an empty string, so a missing entry fails the comparison
// instead of stopping the test.
std::string contents(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LoginItemTest : public testing::IsolatedHome {
 protected:
  XdgAutostartLoginItem item_{"velto", "/opt/Velto Apps/velto"};
};

TEST_F(LoginItemTest, RoundTripWritesAndRemovesTheAutostartEntry) {
  EXPECT_EQ(item_.file(), home() / ".config" / "autostart" / "velto.desktop");
  EXPECT_FALSE(item_.isEnabled());

  EXPECT_EQ(item_.change(true), std::nullopt);
  EXPECT_TRUE(item_.isEnabled());
  EXPECT_EQ(contents(item_.file()),
            "[Desktop Entry]\nType=Application\nName=Velto\nExec=\"/opt/Velto Apps/velto\"\nIcon=velto\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  struct stat info {};
  ASSERT_EQ(::stat(item_.file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  EXPECT_EQ(item_.change(false), std::nullopt);
  EXPECT_FALSE(fs::exists(item_.file()));
  EXPECT_FALSE(item_.isEnabled());
  EXPECT_EQ(item_.change(false), std::nullopt);  // already off
}

TEST_F(LoginItemTest, StatusReadsTheEntryAsDesktopsDo) {
  struct Case {
    const char* entry;
    bool enabled;
  };
  // The third entry counts as hidden despite its CRLF line ends and the spaces around the equals
  // sign. In the last, Hidden=true belongs to the group of a desktop action and leaves the entry
  // itself enabled.
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=velto\n", true},
      {"[Desktop Entry]\nExec=velto\nHidden=true\n", false},
      {"[Desktop Entry]\r\nExec=velto\r\nHidden = true\r\n", false},
      {"[Desktop Entry]\nExec=velto\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=velto\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=velto\n[Desktop Action quit]\nHidden=true\n", true},
  };
  fs::create_directories(item_.file().parent_path());
  for (const auto& test : cases) {
    SCOPED_TRACE(test.entry);
    // The temporary stream replaces the previous case's text and closes at the end of this
    // statement, so isEnabled() reads a finished file.
    std::ofstream(item_.file()) << test.entry;
    EXPECT_EQ(item_.isEnabled(), test.enabled);
  }
}

TEST(XdgAutostartLoginItem, QuotesTheProgramSoThatNoPathChangesWhatRuns) {
  struct Case {
    const char* program;
    const char* argument;
  };
  // Two layers of escaping apply: quoting puts a backslash before $, `, " and \, then the desktop
  // file's string rules double each backslash. So $ becomes \\$ and a single backslash becomes
  // four. A percent sign is doubled because one alone starts a field code.
  const Case cases[] = {
      {"/usr/bin/velto", R"("/usr/bin/velto")"},
      {"/home/a b/velto", R"("/home/a b/velto")"},
      {"/tmp/$(reboot)/`id`/\"q\"/velto", R"("/tmp/\\$(reboot)/\\`id\\`/\\"q\\"/velto")"},
      {"/tmp/100%/velto", R"("/tmp/100%%/velto")"},
      {"/tmp/back\\slash", R"("/tmp/back\\\\slash")"},
  };
  for (const auto& test : cases) EXPECT_EQ(XdgAutostartLoginItem::execArgument(test.program), test.argument);
}

TEST_F(LoginItemTest, AProgramPathWithALineBreakIsRefused) {
  // Written as it is, the line break would end the Exec line and put the rest of the path on a
  // line of its own, read as another key.
  XdgAutostartLoginItem item("velto", "/tmp/a\nHidden=true/velto");
  EXPECT_TRUE(item.change(true).has_value());
  EXPECT_FALSE(fs::exists(item.file()));
}

TEST_F(LoginItemTest, AReadOnlyFolderGivesTheNoticeAndTheRealState) {
  const auto folder = item_.file().parent_path();
  fs::create_directories(folder);
  // Without write permission on the folder no entry can be created or removed in it, yet an
  // existing one can still be read.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  std::optional<QString> notice;
  // A process allowed to override file permissions, such as root's, would succeed in spite of the
  // folder's mode and give no notice.
  testing::withoutPermissionOverride([&] { notice = item_.change(true); });
  EXPECT_EQ(notice, QStringLiteral("Couldn't change Open at Login: Permission denied"));
  EXPECT_FALSE(item_.isEnabled());

  // The second half needs an entry that exists, so the folder is writable just long enough to
  // create it.
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_EQ(item_.change(true), std::nullopt);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  testing::withoutPermissionOverride([&] { notice = item_.change(false); });
  EXPECT_EQ(notice, QStringLiteral("Couldn't change Open at Login: Permission denied"));
  EXPECT_TRUE(item_.isEnabled());
  fs::permissions(folder, fs::perms::owner_all);
}

}  // namespace
}  // namespace velto
