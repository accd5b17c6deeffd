#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto {

// The clipboard of a Wayland session through the compositor's data-control protocol
// (ext_data_control_manager_v1, else zwlr_data_control_manager_v1): it tells of what any
// program copies whichever window has the focus, and sets the clipboard for every program.
//
// It keeps a Wayland connection of its own on a thread of its own, beside whatever the rest of
// the program draws with. That thread waits in poll(2) for the compositor, for the pipes of
// the reads and writes under way and for requests of other threads, with no time-out while
// nothing is under way: at rest it never wakes. Reads and writes never block it.
//
// The compositor tells every client of each new selection, ours included: ours is no change,
// and a selection that it told of before it handled ours was replaced by ours and is dropped.
//
//   auto control = DataControl::connect(options, events);   // none: no display or no protocol
//   control->setSelection({"text/plain;charset=utf-8"});     // events.send asks for the bytes
//   control->answer(request, "hello");
//
// Concurrency: `setSelection` and `answer` may be called from any thread; the events are
// called on the connection's thread and must return promptly.
class DataControl {
 public:
  // The clipboard after another program changed it.
  struct Selection {
    // Every type on offer, in the order offered; empty when the clipboard was cleared.
    std::vector<std::string> types;
    // The bytes of the wanted types that could be read (a read that ran into its bound keeps
    // what it had; one that failed or ran out of time is left out).
    std::map<std::string, std::string> data;
    // What the clipboard held when the connection was made (told before the compositor had
    // answered the roundtrip that follows our request for the clipboard): no change.
    bool initial = false;
    // How many of our setSelection calls had reached the compositor before it: one older than
    // a later write of ours was replaced by that write.
    std::uint64_t writes = 0;
  };
  // A type to read and the most bytes kept of it.
  struct Wanted {
    std::string type;
    std::size_t limit = 0;
  };
  struct Options {
    // Chooses among the offered types those read at each change.
    std::function<std::vector<Wanted>(const std::vector<std::string>& offered)> wanted;
    // How long another program may take to hand over one type.
    std::chrono::milliseconds readTimeout{5'000};
    // How long a program pasting ours may leave its pipe unread.
    std::chrono::milliseconds writeTimeout{30'000};
  };
  struct Events {
    std::function<void(Selection)> selection;
    // A program pastes `type` of our selection: answer(request, …) hands it over.
    std::function<void(std::uint64_t request, std::string type)> send;
    // Whether our setSelection call number `write` (counting from 1) took, said once for each
    // call: once the compositor tells us of it as the clipboard's, or else once it has handled
    // the call (a roundtrip after it; not every compositor tells a program of its own
    // selection). It took unless the compositor cancelled it with no newer selection told
    // after the cancel, however late that comes: a copy that replaces ours, or a later call of
    // ours, is no refusal. Once the connection has ended, a call not yet answered, and every
    // later one, did not take.
    std::function<void(std::uint64_t write, bool took)> written;
    // The compositor would not let us read or write the clipboard; said with the reason.
    std::function<void(std::string reason)> refused;
    // The connection ended (the compositor went away or ended our device); only `written`
    // follows, for the calls still made.
    std::function<void(std::string reason)> ended;
  };
  // The most pastes of ours waiting for their bytes at once; further ones are refused.
  static constexpr std::size_t maxPendingSends = 64;

  // Connects to `display` (WAYLAND_DISPLAY when null). None when there is no Wayland display,
  // no seat, or the compositor offers neither protocol.
  static std::unique_ptr<DataControl> connect(Options options, Events events, const char* display = nullptr);
  ~DataControl();
  DataControl(const DataControl&) = delete;
  DataControl& operator=(const DataControl&) = delete;

  // The manager interface in use.
  const std::string& protocol() const;
  // Offers these types as the clipboard's, in place of what is there.
  void setSelection(std::vector<std::string> types);
  // The bytes of a paste asked for by events.send; none refuses it (the pasting program reads
  // nothing).
  void answer(std::uint64_t request, std::optional<std::string> data);

  class Connection;

 private:
  explicit DataControl(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace velto
