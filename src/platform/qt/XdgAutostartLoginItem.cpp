/*
 * Turns starting the program at login on and off through one desktop file under the configuration
 * folder. Enabling writes the whole entry afresh, and disabling deletes it. The state is read back
 * from disk on each query and not cached, so edits made by other programs count. Failures to
 * change it surface as LoginItemError.
 */
#include "platform/qt/XdgAutostartLoginItem.hpp"

#include <fstream>
#include <system_error>

#include <QCoreApplication>

#include "platform/AtomicFile.hpp"
#include "platform/Folders.hpp"

namespace fs = std::filesystem;

namespace velto {
namespace {

std::string describe(const std::error_code& error) {
  std::string text = error.message();
  return text.empty() ? std::string("unknown error") : text;
}

}  // namespace

// With an empty executable the running program's path is taken here, once, so a QCoreApplication
// must already exist.
XdgAutostartLoginItem::XdgAutostartLoginItem(QString desktopID, QString executable)
    : desktopID_(std::move(desktopID)),
      executable_(executable.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(executable)) {}

fs::path XdgAutostartLoginItem::file() const {
  return Folders::configHome() / "autostart" / (desktopID_.toStdString() + ".desktop");
}

// Escapes in two passes: /opt/a$b first becomes "/opt/a\$b" and then "/opt/a\\$b", so one
// backslash in the path ends up as four.
QString XdgAutostartLoginItem::execArgument(const QString& program) {
  QString quoted;
  for (const QChar c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // "%%" is a literal percent sign, not a field code
    quoted += c;
  }
  // The value is a string, whose own escaping doubles every backslash once more.
  QString argument = '"' + quoted + '"';
  return argument.replace('\\', QStringLiteral("\\\\"));
}

QString XdgAutostartLoginItem::entry() const {
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Velto\n"
             "Exec=%1\n"
             "Icon=velto\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n")
      .arg(execArgument(executable_));
}

bool XdgAutostartLoginItem::isEnabled() const {
  std::ifstream in(file());
  if (!in) return false;
  bool inEntry = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Keys count only inside the main group; a Hidden=true under another header is ignored.
    if (line.rfind('[', 0) == 0) {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    if (!inEntry || equals == std::string::npos) continue;
    const QString key = QString::fromStdString(line.substr(0, equals)).trimmed();
    const QString value = QString::fromStdString(line.substr(equals + 1)).trimmed();
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  // Neither switch was found, so even an empty file counts as enabled.
  return true;
}

void XdgAutostartLoginItem::setEnabled(bool enabled) {
  const fs::path path = file();
  std::error_code error;
  if (!enabled) {
    // Removing a missing file returns false without an error, so disabling twice succeeds.
    if (!fs::remove(path, error) && error) throw LoginItemError(describe(error));
    return;
  }
  // A line break would end the Exec line and let the rest of the path be read as further keys.
  if (executable_.contains('\n') || executable_.contains('\r'))
    throw LoginItemError("the program's path cannot be written into an autostart entry");
  fs::create_directories(path.parent_path(), error);
  if (error) throw LoginItemError(describe(error));
  error = AtomicFile::write(path, entry().toStdString(),
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  if (error) throw LoginItemError(describe(error));
}

}  // namespace velto
