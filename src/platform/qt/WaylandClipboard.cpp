#include "platform/qt/WaylandClipboard.hpp"

#include <algorithm>
#include <utility>

#include <QMetaObject>

#include <spdlog/spdlog.h>

#include "platform/Logging.hpp"
#include "platform/qt/LazyClipboardMime.hpp"

namespace velto {
namespace {

spdlog::logger& log() { return Logging::category("clipboard"); }

// The names programs ask plain text by, best first: Wayland's MIME types and the X11 targets
// that XWayland and GTK also offer.
const std::vector<std::string>& textTypes() {
  static const std::vector<std::string> types{"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING", "TEXT"};
  return types;
}

bool offers(const std::vector<std::string>& offered, const std::string& type) {
  return std::find(offered.begin(), offered.end(), type) != offered.end();
}

// The contents format that answers a paste of `type`.
QString formatFor(const QString& type) {
  const auto text = textTypes();
  if (std::find(text.begin(), text.end(), type.toStdString()) != text.end()) return QStringLiteral("text/plain");
  return type;
}

QByteArray bytes(const std::string& data) { return QByteArray(data.data(), static_cast<qsizetype>(data.size())); }

}  // namespace

std::vector<DataControl::Wanted> WaylandClipboard::wanted(const std::vector<std::string>& offered,
                                                          const std::set<QString>& unread) {
  for (const auto& type : offered)
    if (unread.contains(QString::fromStdString(type))) return {};
  std::vector<DataControl::Wanted> wanted;
  for (const auto& type : textTypes()) {
    if (!offers(offered, type)) continue;
    wanted.push_back({type, maxTextRead});
    break;
  }
  for (const char* type : {"text/html", "text/uri-list", "x-special/gnome-copied-files", "text/x-moz-url"})
    if (offers(offered, type)) wanted.push_back({type, maxTextRead});
  for (const char* type : {"image/png", "image/jpeg", "image/tiff", "image/heic"}) {
    if (!offers(offered, type)) continue;
    wanted.push_back({type, maxImageRead});
    break;
  }
  return wanted;
}

std::vector<std::string> WaylandClipboard::offeredTypes(const QMimeData& mime) {
  std::vector<std::string> types;
  for (const auto& format : mime.formats()) {
    if (format == QLatin1String("text/plain")) {
      for (const auto& type : textTypes())
        if (!offers(types, type)) types.push_back(type);
    } else if (!offers(types, format.toStdString())) {
      types.push_back(format.toStdString());
    }
  }
  return types;
}

std::unique_ptr<WaylandClipboard> WaylandClipboard::connect(Options options) {
  std::unique_ptr<WaylandClipboard> clipboard(new WaylandClipboard(std::move(options)));
  WaylandClipboard* self = clipboard.get();
  // On the connection's thread: everything goes over to the GUI thread.
  DataControl::Options controlOptions;
  controlOptions.wanted = [unread = self->options_.unread](const std::vector<std::string>& offered) {
    return wanted(offered, unread);
  };
  DataControl::Events events;
  events.selection = [self](DataControl::Selection selection) {
    QMetaObject::invokeMethod(self, [self, selection = std::move(selection)]() mutable { self->changed(std::move(selection)); },
                              Qt::QueuedConnection);
  };
  events.send = [self](std::uint64_t request, std::string type) {
    QMetaObject::invokeMethod(self, [self, request, type = QString::fromStdString(type)] { self->pasted(request, type); },
                              Qt::QueuedConnection);
  };
  events.written = [self](std::uint64_t write, bool took) {
    QMetaObject::invokeMethod(self, [self, write, took] { self->settled(write, took); }, Qt::QueuedConnection);
  };
  events.refused = [self](std::string reason) {
    QMetaObject::invokeMethod(self, [self, reason] { self->refuse(reason); }, Qt::QueuedConnection);
  };
  events.ended = events.refused;
  clipboard->control_ = DataControl::connect(std::move(controlOptions), std::move(events),
                                             clipboard->options_.display.empty() ? nullptr : clipboard->options_.display.c_str());
  if (!clipboard->control_) return nullptr;
  log().info("clipboard through the compositor's {}", clipboard->protocol());
  return clipboard;
}

WaylandClipboard::WaylandClipboard(Options options)
    : options_(std::move(options)), self_(std::make_shared<WaylandClipboard*>(this)) {}

WaylandClipboard::~WaylandClipboard() {
  *self_ = nullptr;
  control_.reset();
}

const QMimeData* WaylandClipboard::contents() const {
  if (ownWrite_ == changeCount_ && written_) return written_.get();
  return theirs_.get();
}

int WaylandClipboard::write(std::unique_ptr<QMimeData> data) {
  written_ = std::shared_ptr<QMimeData>(data.release(), [](QMimeData* mime) { mime->deleteLater(); });
  ownWrite_ = ++changeCount_;
  ++writes_;
  // An earlier write still waiting is answered by the compositor too: replaced by this one,
  // it took, unless this one never reaches the compositor either.
  pending_[writes_] = PendingWrite{changeCount_, {}};
  lastAnswer_.reset();
  control_->setSelection(offeredTypes(*written_));
  return changeCount_;
}

void WaylandClipboard::whenWritten(int changeCount, std::function<void(bool took)> done) {
  for (auto& [number, write] : pending_) {
    if (write.changeCount != changeCount) continue;
    write.waiting.push_back(std::move(done));
    return;
  }
  if (lastAnswer_ && lastAnswer_->changeCount == changeCount) return done(lastAnswer_->took);
  done(true);
}

void WaylandClipboard::settled(std::uint64_t write, bool took) {
  auto found = pending_.extract(write);
  if (!found) return;
  const PendingWrite answered = std::move(found.mapped());
  if (write == writes_) {
    lastAnswer_ = Answered{answered.changeCount, took};
    // The clipboard holds what it held before: what other programs paste is not ours.
    if (!took && ownWrite_ == answered.changeCount && ownWrite_ == changeCount_) {
      ownWrite_.reset();
      written_.reset();
    }
  }
  for (const auto& done : answered.waiting) done(took);
}

void WaylandClipboard::changed(DataControl::Selection selection) {
  // Told before a write of ours reached the compositor, which then replaced it.
  if (selection.writes < writes_) return;
  if (selection.types.empty()) {
    theirs_.reset();
  } else {
    theirs_ = std::make_unique<QMimeData>();
    // Every type on offer is listed (the sync looks for markers among them); only the ones
    // read carry data.
    for (const auto& type : selection.types) theirs_->setData(QString::fromStdString(type), {});
    for (const auto& [type, data] : selection.data) theirs_->setData(formatFor(QString::fromStdString(type)), bytes(data));
  }
  // What the clipboard held before we looked is no change.
  if (selection.initial) return;
  ++changeCount_;
  // Ours is gone from the clipboard: nobody pastes it any more.
  written_.reset();
  if (changed_) changed_();
}

void WaylandClipboard::pasted(std::uint64_t request, const QString& type) {
  if (!written_) return control_->answer(request, std::nullopt);
  const QString format = formatFor(type);
  pastes_[request] = Paste{written_, format};
  auto* lazy = qobject_cast<LazyClipboardMime*>(written_.get());
  auto answered = std::make_shared<bool>(false);
  // A part still to come is fetched first; the pasting program waits for it meanwhile.
  const bool waiting = lazy && lazy->fetch(format, [weak = std::weak_ptr(self_), request, answered] {
    // On the fetch's thread.
    const auto self = weak.lock();
    if (!self || !*self) return;
    QMetaObject::invokeMethod(
        *self, [weak, request, answered] {
          const auto alive = weak.lock();
          if (!alive || !*alive || *answered) return;
          const auto paste = (*alive)->pastes_.find(request);
          if (paste == (*alive)->pastes_.end()) return;
          // A format of several parts waits for the last of them.
          if (auto* lazy = qobject_cast<LazyClipboardMime*>(paste->second.contents.get());
              lazy && lazy->isPending(paste->second.format))
            return;
          *answered = true;
          (*alive)->answer(request);
        },
        Qt::QueuedConnection);
  });
  if (!waiting) answer(request);
}

void WaylandClipboard::answer(std::uint64_t request) {
  const auto paste = pastes_.find(request);
  if (paste == pastes_.end()) return;
  const auto [contents, format] = paste->second;
  pastes_.erase(paste);
  // A promise whose fetch failed gives nothing: the paste reads nothing, and the next one
  // fetches again.
  const QByteArray data = contents->hasFormat(format) ? contents->data(format) : QByteArray();
  control_->answer(request, data.isEmpty() ? std::nullopt : std::optional(data.toStdString()));
}

void WaylandClipboard::refuse(const std::string& reason) {
  log().info("the compositor refused: {}", reason);
  if (refused_) refused_(reason);
}

}  // namespace velto
