#include "platform/qt/LazyClipboardMime.hpp"

#include <exception>

#include <QUrl>

#include <spdlog/spdlog.h>

#include "platform/Logging.hpp"

namespace velto {
namespace {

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

std::optional<QByteArray> LazyClipboardMime::Part::get() {
  if (auto kept = done()) return kept;
  return keep(startFetch().get());
}

std::future<std::optional<QByteArray>> LazyClipboardMime::Part::startFetch() const {
  return std::async(std::launch::async, [fetch = fetch_] { return runFetch(fetch); });
}

std::optional<QByteArray> LazyClipboardMime::Part::keep(std::optional<QByteArray> result) {
  if (result) {
    std::lock_guard lock(mutex_);
    done_ = result;
  }
  return result;
}

std::vector<std::optional<QByteArray>> LazyClipboardMime::Part::getAll(const std::vector<std::shared_ptr<Part>>& parts) {
  std::vector<std::optional<QByteArray>> results(parts.size());
  std::vector<std::future<std::optional<QByteArray>>> fetches(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (!(results[i] = parts[i]->done())) fetches[i] = parts[i]->startFetch();
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (fetches[i].valid()) results[i] = parts[i]->keep(fetches[i].get());
  return results;
}

LazyClipboardMime::LazyClipboardMime(const ClipboardPayload& eager) { eager.fill(*this); }

void LazyClipboardMime::promise(const QString& format, std::shared_ptr<Part> part) {
  promise(format, {std::move(part)}, [](const std::vector<QByteArray>& results) { return results.front(); });
}

void LazyClipboardMime::promise(const QString& format, std::vector<std::shared_ptr<Part>> parts, Combine combine) {
  promises_.insert(format, Promise{std::move(parts), std::move(combine)});
}

void LazyClipboardMime::promiseFiles(std::vector<std::shared_ptr<Part>> parts) {
  promise("text/uri-list", parts,
          [](const std::vector<QByteArray>& paths) { return ClipboardPayload::uriList(fileURLs(paths)); });
  promise("x-special/gnome-copied-files", std::move(parts),
          [](const std::vector<QByteArray>& paths) { return ClipboardPayload::gnomeCopiedFiles(fileURLs(paths)); });
}

bool LazyClipboardMime::hasPendingPromises() const {
  for (const auto& promise : promises_)
    for (const auto& part : promise.parts)
      if (!part->done()) return true;
  return false;
}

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
  for (const auto& format : QMimeData::formats())
    if (!promises_.contains(format)) copy->setData(format, data(format));
  for (auto it = promises_.begin(); it != promises_.end(); ++it) {
    std::vector<std::optional<QByteArray>> results;
    bool complete = true;
    for (const auto& part : it->parts) {
      results.push_back(part->done());
      complete = complete && results.back();
    }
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
  auto data = make(*promise, Part::getAll(promise->parts));
  if (!data) return {};
  return *data;
}

}  // namespace velto
