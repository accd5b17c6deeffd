#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>

#include "kit/WireBodies.hpp"
#include "server/ClipboardHooks.hpp"
#include "server/OfferPrompt.hpp"
#include "server/PairPrompt.hpp"
#include "server/ReceiverEvent.hpp"
#include "server/RemoteSender.hpp"
#include "server/Reply.hpp"

namespace velto {

// The only way by which the receiver reaches the application: given once, when the receiver is
// built, and kept unchanged. Every member may be called from any thread, also from several at
// once.
struct ReceiverHooks {
  // Asks the user about a pairing whose proof holds, and answers through the reply. When the
  // receiver stops waiting (time-out, the peer went away) it cancels the reply: the prompt is
  // then withdrawn and the reply answered at once, with any value.
  // `place` is the handle `mayAsk` gave for this question (none when the application gave no
  // `mayAsk`): handed over, not dropped and taken again, so that no other request can take it
  // between.
  using DecidePairing =
      std::function<void(PairPrompt prompt, Reply<PairDecision> reply, std::shared_ptr<const void> place)>;
  // The same for a transfer offer that the receive settings do not decide alone. The prompt is
  // shared with the receiver, which keeps it while it waits: an offer's items (up to 10,000) are
  // held once. `place` as for a pairing.
  using DecideOffer =
      std::function<void(SharedOfferPrompt prompt, Reply<OfferDecision> reply, std::shared_ptr<const void> place)>;
  // Takes a received file from its temporary place and answers where it went, or none when
  // it could not be placed (the peer is told "save_failed" and may send the file again). The
  // receiver waits for the answer without holding a thread, for as long as the save takes: a
  // hook whose work may block (a copy to another file system, a sync) does it elsewhere, on a
  // pool for blocking work, and answers from there. When the receiver stops waiting (it is
  // stopping, or the file's transfer was cancelled) it cancels the reply: the hook then gives
  // up as soon as it safely can, leaving no partial file behind, and answers. A file placed
  // all the same for a transfer that was cancelled meanwhile is removed by the receiver.
  using SaveFile = std::function<void(std::filesystem::path file, OfferItem item, RemoteSender sender,
                                      Reply<std::optional<SavedFile>> reply)>;
  // Reports an event; runs inline on the receiver's thread, so it must return promptly. The
  // event is the hook's to keep: a received text of a megabyte is moved on, not copied.
  using OnEvent = std::function<void(ReceiverEvent event)>;

  // Who puts a question to the user, as the bound on waiting questions counts it.
  struct Asker {
    // A paired device that showed its token: its id. Anyone else: the host its connection
    // comes from (`HostKey`: its address), since the id it claims is its
    // word alone and may be another device's.
    std::string key;
    bool paired = false;
    // Of a host: its network (`HostKey::network`: an IPv6 address's /64), whose addresses
    // share a ceiling; empty: the host is its own.
    std::string network{};
  };
  // Whether a question (an offer read whole, a pairing whose proof holds) may be put to the
  // user. Gives a handle that stands for the question's place among those that wait, which the
  // receiver hands to `decideOffer` or `decidePairing`; none: the question is answered
  // "declined" at once. `what` names it for the log ("an offer", "a pairing"). Absent: every
  // question may.
  using MayAsk = std::function<std::shared_ptr<const void>(const Asker& asker, std::string_view what)>;
  // Whether a question from `asker` would find a place now; takes none. Asked before an
  // unpaired device's offer is read, so that one its bound would refuse costs no reading: a
  // no counts, and is logged, as a refusal. Absent: every asker would.
  using HasRoom = std::function<bool(const Asker& asker)>;

  DecidePairing decidePairing;
  DecideOffer decideOffer;
  MayAsk mayAsk;
  HasRoom hasRoom;
  SaveFile saveFile;
  OnEvent onEvent;
  // Absent when the application offers no clipboard service.
  std::optional<ClipboardHooks> clipboard;

  // A save hook that moves each file into `folder` under a safe name that is free there (the
  // item's name, "file" when it has none). The move runs on `blockingWork`, which must outlive
  // every save; a cancelled save stops its copy and removes it.
  static SaveFile saveInto(std::filesystem::path folder, asio::any_io_executor blockingWork);
  // The same, with the folder looked up afresh for each file.
  static SaveFile saveInto(std::function<std::filesystem::path()> folder, asio::any_io_executor blockingWork);
};

}  // namespace velto
