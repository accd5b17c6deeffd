/*
 * Answers paste requests from a table of promised formats, each made of shared parts that are
 * fetched on detached threads. A request reads what its parts have kept, starts the missing
 * fetches, and returns either combined data or nothing. The table itself has no lock and belongs
 * to the object's own thread; only the state inside a part is shared with the fetch threads, under
 * that part's mutex.
 */
#include "platform/qt/LazyClipboardMime.hpp"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include <QUrl>

#include <spdlog/spdlog.h>

#include "platform/Logging.hpp"

namespace velto {
namespace {

// An exception leaving a thread's function would end the program, so every throw becomes an empty
// result and takes the same path as a reported failure.
std::optional<QByteArray> runFetch(const LazyClipboardMime::Part::Fetch& fetch) {
  try {
    return fetch();
  } catch (const std::exception& error) {
    Logging::category("clipboard").info("fetch on paste failed: {}", error.what());
  } catch (...) {
    Logging::category("clipboard").info("fetch on paste failed");
  }
  return std::nullopt;
}

QList<QUrl> fileURLs(const std::vector<QByteArray>& paths) {
  QList<QUrl> urls;
  for (const auto& path : paths) urls.append(QUrl::fromLocalFile(QString::fromUtf8(path)));
  return urls;
}

}  // namespace

std::optional<QByteArray> LazyClipboardMime::Part::done() const {
  std::lock_guard lock(mutex_);
  return done_;
}

void LazyClipboardMime::Part::fetchInBackground(std::function<void()> onEnd) {
  {
    std::lock_guard lock(mutex_);
    if (!done_) {
      if (onEnd) waiting_.push_back(std::move(onEnd));
      // A fetch already running will call the callback just queued, so later requesters share its
      // thread.
      if (fetching_) return;
      fetching_ = true;
      // Clearing the old failure makes the part pending again while the new attempt runs.
      failed_ = false;
    }
  }
  if (onEnd) return onEnd();  // kept already
  // The thread keeps the part alive until the fetch has ended, whatever becomes of the
  // clipboard meanwhile.
  std::thread([self = shared_from_this()] {
    auto result = runFetch(self->fetch_);
    std::vector<std::function<void()>> waiting;
    {
      // The outcome and the end of the fetch are published under one lock, so no other thread sees
      // the fetch ended without its result or failure.
      std::lock_guard lock(self->mutex_);
      self->failed_ = !result;
      if (result) self->done_ = std::move(result);
      self->fetching_ = false;
      waiting.swap(self->waiting_);
    }
    // Called after the lock is released: a callback may ask this part for its result, and the
    // mutex is not recursive.
    for (const auto& tell : waiting) tell();
  }).detach();
}

bool LazyClipboardMime::Part::takeFailure() {
  std::lock_guard lock(mutex_);
  return std::exchange(failed_, false);
}

// Also true while a fetch runs, which lets a caller join that fetch.
bool LazyClipboardMime::Part::pending() const {
  std::lock_guard lock(mutex_);
  return !done_ && !failed_;
}

LazyClipboardMime::LazyClipboardMime(const ClipboardPayload& eager) { eager.fill(*this); }

void LazyClipboardMime::promise(const QString& format, std::shared_ptr<Part> part) {
  // There is a first element because make() never calls a combiner with an empty list.
  promise(format, {std::move(part)}, [](const std::vector<QByteArray>& results) { return results.front(); });
}

void LazyClipboardMime::promise(const QString& format, std::vector<std::shared_ptr<Part>> parts, Combine combine) {
  promises_.insert(format, Promise{std::move(parts), std::move(combine)});
}

void LazyClipboardMime::promiseFiles(std::vector<std::shared_ptr<Part>> parts) {
  // The parts are copied here and moved only below, so both formats hold the same part objects and
  // a file fetched for one serves the other.
  promise("text/uri-list", parts,
          [](const std::vector<QByteArray>& paths) { return ClipboardPayload::uriList(fileURLs(paths)); });
  promise("x-special/gnome-copied-files", std::move(parts),
          [](const std::vector<QByteArray>& paths) { return ClipboardPayload::gnomeCopiedFiles(fileURLs(paths)); });
}

bool LazyClipboardMime::isPending(const QString& format) const {
  const auto promise = promises_.constFind(format);
  if (promise == promises_.constEnd()) return false;
  return std::any_of(promise->parts.begin(), promise->parts.end(), [](const auto& part) { return part->pending(); });
}

bool LazyClipboardMime::fetch(const QString& format, std::function<void()> onEnd) const {
  const auto promise = promises_.constFind(format);
  if (promise == promises_.constEnd()) return false;
  bool waiting = false;
  for (const auto& part : promise->parts)
    if (part->pending()) {
      // Each part gets its own copy of the callback: with three parts missing it is called three
      // times.
      part->fetchInBackground(onEnd);
      waiting = true;
    }
  return waiting;
}

bool LazyClipboardMime::hasPendingPromises() const {
  for (const auto& promise : promises_)
    for (const auto& part : promise.parts)
      if (!part->done()) return true;
  return false;
}

// Drops the failed parts and keeps the order of the rest: from {a, none, c} the combiner gets {a,
// c}.
std::optional<QByteArray> LazyClipboardMime::make(const Promise& promise,
                                                  const std::vector<std::optional<QByteArray>>& results) {
  std::vector<QByteArray> fetched;
  for (const auto& result : results)
    if (result) fetched.push_back(*result);
  if (fetched.empty()) return std::nullopt;
  return promise.combine(fetched);
}

std::unique_ptr<QMimeData> LazyClipboardMime::eagerCopy() const {
  auto copy = std::make_unique<QMimeData>();
  // The base class's list holds only the eager formats; the override would add the promised ones.
  // A format that is both is left to the loop below.
  for (const auto& format : QMimeData::formats())
    if (!promises_.contains(format)) copy->setData(format, data(format));
  for (auto it = promises_.begin(); it != promises_.end(); ++it) {
    std::vector<std::optional<QByteArray>> results;
    bool complete = true;
    for (const auto& part : it->parts) {
      results.push_back(part->done());
      complete = complete && results.back();
    }
    // Stricter than a paste: one missing part, failed or not, leaves the whole format out of the
    // copy.
    if (!complete) continue;
    if (auto data = make(*it, results)) copy->setData(it.key(), *data);
  }
  return copy;
}

QStringList LazyClipboardMime::formats() const {
  QStringList all = QMimeData::formats();
  for (auto it = promises_.begin(); it != promises_.end(); ++it)
    if (!all.contains(it.key())) all.append(it.key());
  return all;
}

bool LazyClipboardMime::hasFormat(const QString& format) const {
  return promises_.contains(format) || QMimeData::hasFormat(format);
}

QVariant LazyClipboardMime::retrieveData(const QString& format, QMetaType type) const {
  auto promise = promises_.constFind(format);
  if (promise == promises_.constEnd()) return QMimeData::retrieveData(format, type);
  // Never waits: the missing parts are fetched for a later request.
  std::vector<std::optional<QByteArray>> results;
  bool complete = true;
  // The loop goes on after a missing part, so one request starts all the fetches it needs. With
  // one part kept and another just failed, the format is made from the first alone; the failure is
  // then used up, and the next request fetches the second again.
  for (const auto& part : promise->parts) {
    results.push_back(part->done());
    // A part whose last fetch failed is left out of this answer and fetched again next time.
    if (!results.back() && !part->takeFailure()) {
      complete = false;
      part->fetchInBackground();
    }
  }
  if (!complete) return {};
  auto data = make(*promise, results);
  if (!data) return {};
  return *data;
}

}  // namespace velto
