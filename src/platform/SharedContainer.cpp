#include "platform/SharedContainer.hpp"

#include <sys/stat.h>

#include <system_error>

#include "platform/Folders.hpp"

namespace velto {

std::filesystem::path SharedContainer::url() {
  const auto folder = Folders::dataHome() / Folders::appFolder;
  std::error_code ignored;
  std::filesystem::create_directories(folder.parent_path(), ignored);
  // An existing folder keeps its mode: the user may have chosen it.
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

}  // namespace velto
