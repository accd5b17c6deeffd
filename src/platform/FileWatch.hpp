#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/FileDescriptor.hpp"

namespace velto {

// Tells when a file changes on disk, in two ways: it calls `onChange` when the file is written
// in place or replaced by a rename (as AtomicFile writes it), and `version()` tells a reader
// that keeps what it last read whether to read the file again. It watches the file's folder
// with inotify, since a watch on the file itself would end when a rename replaces the file. One
// thread, shared by every watch in the process, waits for changes and calls `onChange` on it,
// once for each batch of changes it reads together (a writer's whole replace is usually one
// batch).
//
//   FileWatch watch(store->fileURL(), [store] { store->reloadIfChanged(); });
//
// Concurrency: `onChange` runs on the watches' thread, never two at once (of any watch); it must
// be safe there, return soon, and never destroy a FileWatch.
// `version()` may be called from any thread.
class FileWatch {
 public:
  // Creates the file's folder when it is missing. When the folder cannot be watched (the
  // user's inotify limits reached), that is logged, nothing is ever reported to `onChange`,
  // and every version differs.
  explicit FileWatch(std::filesystem::path file, std::function<void()> onChange = {});
  // Stops watching, after a call of `onChange` under way has returned.
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  bool isWatching() const { return watching_; }

  // A number that differs from every one given before whenever the file may have changed
  // since then: written, replaced, removed, its permissions changed. Take it before reading
  // the file; a change during the read shows at the next call. It sees every change made
  // before the call began, by whichever process (the kernel queues the event before the write
  // or rename returns), at the cost of one system call that never blocks. Where no watch can
  // tell, every number differs: the watch could not start, the file is a symbolic link (its
  // target may change elsewhere), or the folder went away (watched again once it is back).
  std::uint64_t version() const;

 private:
  friend class FileWatchThread;
  // Reads what is pending and calls `onChange` when it is due; on the watches' thread.
  void deliver();
  // Reads what is pending; whether `onChange` is due.
  bool takeEvents();
  bool addWatch() const;

  const std::filesystem::path file_;
  const std::function<void()> onChange_;
  FileDescriptor inotify_;
  bool watching_ = false;
  std::atomic<std::uint64_t> version_;
  // Set while the thread takes events it has read but not yet counted in `version_`.
  std::atomic<bool> taking_{false};
  std::atomic<bool> link_{false};
  mutable std::atomic<bool> lost_{false};  // the folder's watch ended
  mutable std::mutex rewatch_;
};

}  // namespace velto
