#include "server/ReceiverHooks.hpp"

#include "kit/FileNaming.hpp"

namespace velto {

ReceiverHooks::SaveFile ReceiverHooks::saveInto(std::filesystem::path folder) {
  return saveInto([folder = std::move(folder)] { return folder; });
}

ReceiverHooks::SaveFile ReceiverHooks::saveInto(std::function<std::filesystem::path()> folder) {
  return [folder = std::move(folder)](const std::filesystem::path& file, const OfferItem& item, const RemoteSender&) {
    const auto placed = FileNaming::moveUniquely(file, folder(), item.name.value_or("file"));
    return SavedFile{placed, false, std::nullopt};
  };
}

}  // namespace velto
