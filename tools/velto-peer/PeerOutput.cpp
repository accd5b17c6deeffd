/*
 * Turns receiver events and prompts into JSON objects and hands them, as finished lines of text,
 * to a detached thread that writes them to a descriptor. Each reporting method passes its object
 * to line, which serialises it on the caller's thread and appends the text to a queue. Callers,
 * the writing thread and the destructor meet in that mutex-guarded queue, whose single condition
 * variable signals both new work and finished writes. The destructor closes the queue and waits a
 * bounded time for it to drain.
 */
#include "PeerOutput.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/FileDescriptor.hpp"

namespace velto::peer {
namespace {

using Line = PeerOutput::Line;

Line senderJSON(const RemoteSender& sender) {
  Line object{{"id", sender.id}, {"name", sender.name}, {"displayName", sender.displayName()},
              {"known", sender.isKnown()}};
  if (sender.platform) object["platform"] = std::string(rawValue(*sender.platform));
  return object;
}

// Starts from an explicit empty array, as a default Line is null: an offer without items gives []
// and not null.
Line itemsJSON(const std::vector<OfferItem>& items) {
  Line array = Line::array();
  for (const auto& item : items) array.push_back(Line(toJSON(item)));
  return array;
}

Line savedJSON(const SavedFile& saved) {
  Line object{{"savedToPhotos", saved.savedToPhotos}};
  if (saved.url) object["url"] = saved.url->string();
  if (saved.pasteURL) object["pasteURL"] = saved.pasteURL->string();
  return object;
}

}  // namespace

// The branches are picked at compile time by the visited type. There is no final else, so an event
// type without a branch still compiles and goes out with its name alone.
Line PeerOutput::eventJSON(const ReceiverEvent& event) {
  Line object{{"event", std::string(event.caseName())}};
  std::visit(
      [&object](const auto& value) {
        using Case = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Case, ReceiverEvent::TransferAccepted>) {
          object["transferID"] = value.info.id;
          object["id"] = value.info.id;
          object["sender"] = senderJSON(value.info.sender);
          object["items"] = itemsJSON(value.info.items);
        } else if constexpr (std::is_same_v<Case, ReceiverEvent::TextReceived>) {
          object["text"] = value.text;
          object["transferID"] = value.transferID;
          object["from"] = senderJSON(value.from);
        } else if constexpr (std::is_same_v<Case, ReceiverEvent::URLReceived>) {
          object["url"] = value.url;
          object["transferID"] = value.transferID;
          object["from"] = senderJSON(value.from);
        } else if constexpr (std::is_same_v<Case, ReceiverEvent::FileProgress>) {
          object["transferID"] = value.transferID;
          object["itemID"] = value.itemID;
          object["received"] = value.received;
          object["total"] = value.total;
        } else if constexpr (std::is_same_v<Case, ReceiverEvent::FileSaved>) {
          object["transferID"] = value.transferID;
          object["itemID"] = value.item.id;
          object["item"] = Line(toJSON(value.item));
          object["saved"] = savedJSON(value.saved);
          object["from"] = senderJSON(value.from);
        } else if constexpr (std::is_same_v<Case, ReceiverEvent::TransferFinished>) {
          object["transferID"] = value.transferID;
        } else if constexpr (std::is_same_v<Case, ReceiverEvent::TransferEnded>) {
          object["transferID"] = value.transferID;
          object["reason"] = value.reason;
        } else if constexpr (std::is_same_v<Case, ReceiverEvent::AddDeviceRequested>) {
          // Repeated beside sender so that deviceID stands at the top level here, as it does for
          // paired and unpaired.
          object["deviceID"] = value.sender.id;
          object["sender"] = senderJSON(value.sender);
        } else if constexpr (std::is_same_v<Case, ReceiverEvent::Paired>) {
          object["deviceID"] = value.device.id;
          object["device"] = Line(toJSON(value.device));
        } else if constexpr (std::is_same_v<Case, ReceiverEvent::Unpaired>) {
          object["deviceID"] = value.deviceID;
        } else if constexpr (std::is_same_v<Case, ReceiverEvent::ActiveTransfersChanged>) {
          object["count"] = value.count;
        }
      },
      event.value);
  return object;
}

Line PeerOutput::promptJSON(const PairPrompt& prompt) {
  return Line{{"prompt", "pairing"},
              {"code", prompt.code},
              {"id", prompt.id},
              {"peerID", prompt.peerID},
              {"name", prompt.name},
              {"platformName", prompt.platformName},
              {"replacesKnownDevice", prompt.replacesKnownDevice}};
}

Line PeerOutput::promptJSON(const OfferPrompt& prompt) {
  return Line{{"prompt", "offer"},
              {"id", prompt.id},
              {"sender", senderJSON(prompt.sender)},
              {"items", itemsJSON(prompt.items)},
              {"totalSize", prompt.totalSize()}};
}

// Owned jointly by the PeerOutput and its thread; lines, writing and closing are read and changed
// under lock.
struct PeerOutput::Queue {
  explicit Queue(int fd) : fd(fd) {}

  const int fd;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::string> lines;
  bool writing = false;
  bool closing = false;

  // The writing thread: takes the lines in order until the queue is closed and empty, all
  // that wait in one write (a busy receiver reports progress often).
  void run() {
    std::unique_lock guard(lock);
    for (;;) {
      changed.wait(guard, [this] { return closing || !lines.empty(); });
      if (lines.empty()) return;
      // Each line already ends in a newline, so plain joining keeps them apart: three queued lines
      // of 10 bytes become one 30-byte write.
      std::string text = std::move(lines.front());
      lines.pop_front();
      for (; !lines.empty(); lines.pop_front()) text += lines.front();
      // The queue is empty now although the text is not out yet; without this flag the destructor
      // would take it for drained and let the program end early. The lock is released for the
      // write so that line can keep queueing.
      writing = true;
      guard.unlock();
      const bool written = !writeAll(fd, text);
      guard.lock();
      writing = false;
      changed.notify_all();
      if (!written) lines.clear();  // the reader is gone: nothing can be written any more
    }
  }
};

// The thread holds its own share of the queue, so the lock and lines still exist for it after the
// destructor has given up waiting.
PeerOutput::PeerOutput(int fd) : queue_(std::make_shared<Queue>(fd)) {
  std::thread([queue = queue_] { queue->run(); }).detach();
}

PeerOutput::~PeerOutput() {
  std::unique_lock guard(queue_->lock);
  // Set before waiting: run leaves its loop when closing is set and no line is left, so lines
  // already queued are still taken up first.
  queue_->closing = true;
  queue_->changed.notify_all();
  // A reader that stopped reading must not keep the program from ending.
  queue_->changed.wait_for(guard, std::chrono::seconds(5),
                           [this] { return queue_->lines.empty() && !queue_->writing; });
}

void PeerOutput::ready(std::int64_t port, const std::string& deviceID) {
  line(Line{{"ready", true}, {"port", port}, {"id", deviceID}});
}

void PeerOutput::event(const ReceiverEvent& event) { line(eventJSON(event)); }
void PeerOutput::prompt(const PairPrompt& prompt) { line(promptJSON(prompt)); }
void PeerOutput::prompt(const OfferPrompt& prompt) { line(promptJSON(prompt)); }

void PeerOutput::line(const Line& value) {
  // Text from peers that is not UTF-8 is replaced, never an error.
  auto text = value.dump(-1, ' ', false, Line::error_handler_t::replace);
  // dump with indent -1 puts no line break in the text and escapes those inside strings, so this
  // newline is the one that ends the object.
  text.push_back('\n');
  {
    std::lock_guard guard(queue_->lock);
    queue_->lines.push_back(std::move(text));
  }
  // Outside the lock: the writer it wakes need not wait for it.
  queue_->changed.notify_all();
}

}  // namespace velto::peer
