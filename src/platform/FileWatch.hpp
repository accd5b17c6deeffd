#pragma once

#include <filesystem>
#include <functional>
#include <thread>

#include "platform/FileDescriptor.hpp"

namespace velto {

// Tells when a file changes on disk: written in place, or replaced by a rename (as AtomicFile
// writes it). It watches the file's folder with inotify,
// since a watch on the file itself would end when a rename replaces the file. A thread of its
// own waits for changes and calls `onChange` on that thread, once for each batch of changes it
// reads together (a writer's whole replace is usually one batch).
//
//   FileWatch watch(store->fileURL(), [store] { store->reloadIfChanged(); });
//
// Concurrency: `onChange` runs on the watch's thread, never two at once; it must be safe there.
class FileWatch {
 public:
  // Creates the file's folder when it is missing. When the folder cannot be watched (the
  // user's inotify limits reached), that is logged and nothing is ever reported.
  FileWatch(std::filesystem::path file, std::function<void()> onChange);
  // Stops the thread, after a call of `onChange` under way has returned.
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  bool isWatching() const { return thread_.joinable(); }

 private:
  void watch();
  // Reads what is pending; whether the file was among it.
  bool fileChanged();

  const std::filesystem::path file_;
  const std::function<void()> onChange_;
  FileDescriptor inotify_;
  FileDescriptor stop_;  // an eventfd that the destructor signals
  std::thread thread_;
};

}  // namespace velto
