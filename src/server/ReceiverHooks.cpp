#include "server/ReceiverHooks.hpp"

#include <atomic>
#include <stop_token>

#include <asio/post.hpp>
#include <spdlog/spdlog.h>

#include "kit/FileNaming.hpp"
#include "platform/Logging.hpp"

namespace velto {

ReceiverHooks::SaveFile ReceiverHooks::saveInto(std::filesystem::path folder, asio::any_io_executor blockingWork) {
  return saveInto([folder = std::move(folder)] { return folder; }, std::move(blockingWork));
}

ReceiverHooks::SaveFile ReceiverHooks::saveInto(std::function<std::filesystem::path()> folder,
                                                asio::any_io_executor blockingWork) {
  return [folder = std::move(folder), blockingWork](std::filesystem::path file, OfferItem item, RemoteSender,
                                                   Reply<std::optional<SavedFile>> reply) {
    auto stop = std::make_shared<std::stop_source>();
    auto begun = std::make_shared<std::atomic<bool>>(false);
    reply.onCancel([stop, begun, reply] {
      stop->request_stop();
      // A save still waiting for a thread (others are copying) gives up at once: it has
      // written nothing, and whoever cancelled need not wait for a thread to come free.
      if (!begun->exchange(true)) reply(std::nullopt);
    });
    asio::post(blockingWork, [folder, file = std::move(file), item = std::move(item), reply, stop, begun] {
      if (begun->exchange(true)) return;  // given up before it began
      std::filesystem::path into;
      try {
        into = folder();
        const auto placed = FileNaming::moveUniquely(file, into, item.name.value_or("file"), stop->get_token());
        reply(SavedFile{placed, false, std::nullopt});
      } catch (const std::exception& error) {
        if (!stop->stop_requested())
          Logging::category("receiver").warn("cannot save a received file into {}: {}", into.string(), error.what());
        reply(std::nullopt);
      }
    });
  };
}

}  // namespace velto
