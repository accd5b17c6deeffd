#include "platform/qt/PlatformClipboard.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/qt/LazyClipboardMime.hpp"
#include "platform/qt/X11PendingPastes.hpp"
#include "platform/qt/Xcb.hpp"

namespace velto {

PlatformClipboard::PlatformClipboard(QObject* parent) : QObject(parent) {
  // dataChanged reports the clipboard only; the primary selection has selectionChanged.
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
    // While our last write still owns the clipboard, no other program has changed it: a late
    // report of an earlier owner's change (one that quit, say) must not hide our own write.
    if (!writing_ && written_ && QGuiApplication::clipboard()->ownsClipboard()) return;
    ++changeCount_;
    if (!writing_ && changed_) changed_();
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

bool PlatformClipboard::clipboardHasOwner() const {
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return false;
  xcb_connection_t* connection = x11->connection();
  const XcbReply<xcb_get_selection_owner_reply_t> owner{xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, internAtom(connection, "CLIPBOARD")), nullptr)};
  return owner && owner->owner != XCB_NONE;
}

int PlatformClipboard::write(std::unique_ptr<QMimeData> data) {
  lazy_ = qobject_cast<LazyClipboardMime*>(data.get());
  written_ = data.get();
  // The clipboard owns the data from here on and deletes it when it is replaced; xcb reports
  // the change inside this call.
  writing_ = true;
  QGuiApplication::clipboard()->setMimeData(data.release(), QClipboard::Clipboard);
  writing_ = false;
  ownWrite_ = changeCount_;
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
