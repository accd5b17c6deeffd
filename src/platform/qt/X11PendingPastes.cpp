#include "platform/qt/X11PendingPastes.hpp"

#include <cstring>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <xcb/xcb.h>

#include "platform/qt/LazyClipboardMime.hpp"
#include "platform/qt/Xcb.hpp"

namespace velto {
namespace {

xcb_connection_t* xcb(void* connection) { return static_cast<xcb_connection_t*>(connection); }

}  // namespace

X11PendingPastes::X11PendingPastes(std::function<LazyClipboardMime*()> contents, QObject* parent)
    : QObject(parent), contents_(std::move(contents)), self_(std::make_shared<X11PendingPastes*>(this)) {
  const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  connection_ = x11->connection();
  clipboardAtom_ = internAtom(xcb(connection_), "CLIPBOARD");
  QCoreApplication::instance()->installNativeEventFilter(this);
}

X11PendingPastes::~X11PendingPastes() {
  *self_ = nullptr;
  if (connection_) QCoreApplication::instance()->removeNativeEventFilter(this);
}

QString X11PendingPastes::atomName(std::uint32_t atom) {
  if (const auto known = atomNames_.find(atom); known != atomNames_.end()) return known->second;
  const XcbReply<xcb_get_atom_name_reply_t> reply{
      xcb_get_atom_name_reply(xcb(connection_), xcb_get_atom_name(xcb(connection_), atom), nullptr)};
  QString name;
  if (reply) name = QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
  atomNames_.emplace(atom, name);
  return name;
}

bool X11PendingPastes::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) return false;
  const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
  if (request->selection != clipboardAtom_) return false;
  LazyClipboardMime* lazy = contents_();
  if (!lazy) return false;
  const QString format = atomName(request->target);
  const QByteArray held(static_cast<const char*>(message), sizeof(xcb_selection_request_event_t));
  auto answered = std::make_shared<bool>(false);
  // Held back only while some part of the format is still to come: otherwise Qt answers now.
  return lazy->fetch(format, [weak = std::weak_ptr(self_), held, format, answered] {
    // On the fetch's thread: the answer goes out on the GUI thread.
    const auto self = weak.lock();
    if (!self || !*self) return;
    QMetaObject::invokeMethod(
        *self, [weak, held, format, answered] {
          const auto alive = weak.lock();
          if (!alive || !*alive || *answered) return;
          // A format of several parts waits for the last of them.
          if (LazyClipboardMime* lazy = (*alive)->contents_(); lazy && lazy->isPending(format)) return;
          *answered = true;
          (*alive)->resend(held);
        },
        Qt::QueuedConnection);
  });
}

void X11PendingPastes::resend(const QByteArray& held) {
  // Sent to our own window again: Qt answers it now from what is at hand (or refuses it, when
  // the fetch failed or the contents have changed meanwhile).
  const auto* original = reinterpret_cast<const xcb_selection_request_event_t*>(held.constData());
  char event[32] = {};
  std::memcpy(event, original, sizeof *original);
  xcb_send_event(xcb(connection_), 0, original->owner, XCB_EVENT_MASK_NO_EVENT, event);
  xcb_flush(xcb(connection_));
}

}  // namespace velto
