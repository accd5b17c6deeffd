#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace velto {

// Tells cheaply whether a file may have changed, for readers that keep what they last read of
// it. One inotify watch on the file's folder serves every monitor in the process; a check reads
// what the watch has queued, one system call that never blocks, and sees every change that
// was made before the check began, by whichever process: the kernel queues the event before
// the write, rename or removal returns.
//
// Each thread checks through an inotify instance of its own, so that checks never wait for each
// other. Where no watch can tell, every check reports a possible change, so readers look at
// the file as they would without a monitor: the folder does not exist (yet), inotify has no
// watch or instance left (a process takes at most 16), or the file is a symbolic link, whose
// target may change where the watch does not see it. Renaming a folder above the watched one
// goes unseen. Copies share what they know.
class FileChangeMonitor {
 public:
  explicit FileChangeMonitor(std::filesystem::path file);

  // A number that differs from every one given before whenever the file may have changed
  // since then. Take it before reading the file: a change during the read shows at the next
  // check.
  std::uint64_t version() const;

  const std::filesystem::path& file() const;

  struct State;  // the file's version, which every thread's watch moves on

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velto
