#include "platform/qt/PlatformClipboard.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <spdlog/spdlog.h>

#include "platform/Logging.hpp"
#include "platform/qt/LazyClipboardMime.hpp"
#include "platform/qt/X11PendingPastes.hpp"
#include "platform/qt/Xcb.hpp"

namespace velto {

PlatformClipboard::PlatformClipboard(QObject* parent) : QObject(parent) {
  // dataChanged reports the clipboard only; the primary selection has selectionChanged.
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
    if (waylandWrite_ && !writing_) heardOfWrite(QGuiApplication::clipboard()->ownsClipboard());
    // While our last write still owns the clipboard, no other program has changed it: a late
    // report of an earlier owner's change (one that quit, say) must not hide our own write.
    if (!writing_ && written_ && QGuiApplication::clipboard()->ownsClipboard()) return;
    ++changeCount_;
    if (!writing_ && changed_) changed_();
  });
  answerLimit_.setSingleShot(true);
  answerLimit_.setInterval(WaylandWriteAnswer::answerLimit);
  connect(&answerLimit_, &QTimer::timeout, this, [this] {
    if (!waylandWrite_) return;
    Logging::category("clipboard").info("no word from the compositor on our clipboard write within {} ms: judged by what it said",
                                        WaylandWriteAnswer::answerLimit.count());
    waylandWrite_->answer.limitReached();
    answerWaylandWrite();
  });
  underXWayland_ = QGuiApplication::platformName() == QLatin1String("xcb") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &PlatformClipboard::settleLazyContents);
  pendingPastes_ = std::make_unique<X11PendingPastes>([this]() -> LazyClipboardMime* {
    auto* clipboard = QGuiApplication::clipboard();
    if (!lazy_ || !clipboard->ownsClipboard() || clipboard->mimeData(QClipboard::Clipboard) != lazy_.data()) return nullptr;
    return lazy_.data();
  });
}

PlatformClipboard::~PlatformClipboard() = default;

bool PlatformClipboard::reportsChanges() const { return QGuiApplication::platformName() == QLatin1String("xcb"); }

const QMimeData* PlatformClipboard::contents() const {
  const QMimeData* contents = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (refused_ && underXWayland_ && changeCount_ > 0 && ownWrite_ != changeCount_ &&
      (!contents || contents->formats().isEmpty()) && clipboardHasOwner())
    refused_("another program's copy offers an X11 program nothing (no X11 window has the focus)");
  return contents;
}

namespace {

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// The window that owns the X11 clipboard (XCB_NONE: nobody), and whether it is one of this
// program's (made on its connection); none without an X11 connection or an answer.
struct X11Owner {
  xcb_window_t window = XCB_NONE;
  bool ours = false;
};
std::optional<X11Owner> x11ClipboardOwner() {
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return std::nullopt;
  xcb_connection_t* connection = x11->connection();
  const XcbReply<xcb_get_selection_owner_reply_t> owner{xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, internAtom(connection, "CLIPBOARD")), nullptr)};
  if (!owner) return std::nullopt;
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const bool ours = owner->owner != XCB_NONE && (owner->owner & ~setup->resource_id_mask) == setup->resource_id_base;
  return X11Owner{owner->owner, ours};
}

}  // namespace

bool PlatformClipboard::clipboardHasOwner() const {
  const auto owner = x11ClipboardOwner();
  return owner && owner->window != XCB_NONE;
}

std::optional<std::string> PlatformClipboard::watchLimit() const {
  if (!onWayland()) return std::nullopt;
  return "Wayland tells a program of the clipboard only while one of its windows has the focus, and the compositor "
         "offers no data-control";
}

bool PlatformClipboard::writeTook() const {
  if (onWayland()) return QGuiApplication::focusWindow() && QGuiApplication::clipboard()->ownsClipboard();
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    // Qt takes the clipboard for itself even when the X server kept it for another owner.
    const auto owner = x11ClipboardOwner();
    return !owner || owner->ours;
  }
  return true;
}

void PlatformClipboard::whenWritten(int changeCount, std::function<void(bool took)> done) {
  if (changeCount != ownWrite_) return done(true);
  if (waylandWrite_ && waylandWrite_->changeCount == changeCount) return waylandWrite_->waiting.push_back(std::move(done));
  done(lastWriteTook_);
}

void PlatformClipboard::heardOfWrite(bool ours) {
  auto& write = *waylandWrite_;
  write.answer.changed(ours);
  if (write.answer.waitsForBatch() && !write.batchCheck) {
    write.batchCheck = true;
    // Qt hands over every event read with the cancel before this runs: a newer selection told
    // with it has been heard by then.
    QTimer::singleShot(0, this, [this, changeCount = write.changeCount] {
      if (!waylandWrite_ || waylandWrite_->changeCount != changeCount) return;
      waylandWrite_->answer.batchEnded();
      answerWaylandWrite();
    });
  }
  answerWaylandWrite();
}

void PlatformClipboard::answerWaylandWrite(bool replaced) {
  if (!waylandWrite_) return;
  const auto took = replaced ? std::optional(true) : waylandWrite_->answer.took();
  if (!took) return;
  lastWriteTook_ = *took;
  answerLimit_.stop();
  const WaylandWrite answered = std::move(*waylandWrite_);
  waylandWrite_.reset();
  for (const auto& done : answered.waiting) done(*took);
}

int PlatformClipboard::write(std::unique_ptr<QMimeData> data) {
  // Whoever waits for the word on our write before is told now: replaced by ours, it took.
  answerWaylandWrite(true);
  lazy_ = qobject_cast<LazyClipboardMime*>(data.get());
  written_ = data.get();
  // The clipboard owns the data from here on and deletes it when it is replaced; xcb reports
  // the change inside this call.
  writing_ = true;
  QGuiApplication::clipboard()->setMimeData(data.release(), QClipboard::Clipboard);
  writing_ = false;
  ownWrite_ = changeCount_;
  lastWriteTook_ = writeTook();
  if (lastWriteTook_ && onWayland()) {
    waylandWrite_ = WaylandWrite{changeCount_, {}, {}, false};
    answerLimit_.start();
  }
  return changeCount_;
}

void PlatformClipboard::settleLazyContents() {
  auto* clipboard = QGuiApplication::clipboard();
  // xcb answers our own data only while we still own the clipboard.
  if (!lazy_ || clipboard->mimeData(QClipboard::Clipboard) != lazy_.data()) return;
  if (!lazy_->hasPendingPromises()) return;
  write(lazy_->eagerCopy());
}

}  // namespace velto
