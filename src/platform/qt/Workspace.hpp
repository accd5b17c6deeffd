#pragma once

#include <filesystem>

#include <QUrl>

namespace velto {

// Opening links and files with the user's default programs, and showing files in the file
// manager.
class Workspace {
 public:
  virtual ~Workspace() = default;

  // A link in the default browser, a file in its default program. False when nothing opens it.
  virtual bool open(const QUrl& url) = 0;
  // The file manager with the file selected.
  virtual void reveal(const std::filesystem::path& file) = 0;
  // The user's Downloads folder.
  virtual std::filesystem::path downloads() const = 0;
};

}  // namespace velto
