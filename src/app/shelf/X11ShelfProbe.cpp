/*
 * Answers polls for held modifiers, the left button, started drags and compositing from the X
 * server. make() checks the platform, watch(true) learns the Alt and Super bits and opens a second
 * connection for selection events, and read() drains that connection before it queries the
 * pointer. The drag count and the compositing flag live in members, so between two reads they
 * stand still while events queue up. Without the second connection read() asks on Qt's, and both
 * keep their last values.
 */
#include "app/shelf/X11ShelfProbe.hpp"

#include <cstdlib>
#include <vector>

#include <QCursor>
#include <QGuiApplication>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "kit/ShelfShortcut.hpp"
#include "platform/qt/Xcb.hpp"

namespace velto {
namespace {

constexpr xcb_keysym_t altL = 0xffe9, altR = 0xffea, superL = 0xffeb, superR = 0xffec;

}  // namespace

std::unique_ptr<X11ShelfProbe> X11ShelfProbe::make() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return nullptr;
  xcb_connection_t* qt = x11->connection();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(qt)).data;
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(qt, &xcb_xfixes_id);
  if (screen == nullptr || extension == nullptr || !extension->present) return nullptr;
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<X11ShelfProbe>(new X11ShelfProbe(qt, screen->root));
}

X11ShelfProbe::X11ShelfProbe(xcb_connection_t* qt, std::uint32_t root) : qt_(qt), root_(root) {}

// Closes the event connection if one is open; Qt's connection is not ours to close.
X11ShelfProbe::~X11ShelfProbe() { watch(false); }

void X11ShelfProbe::watch(bool on) {
  if (!on) {
    if (events_ != nullptr) xcb_disconnect(events_);
    events_ = nullptr;
    return;
  }
  // A second watch(true) keeps the open connection and its pending events.
  if (events_ != nullptr) return;
  readModifierMapping();
  // Qt's connection delivers its events to Qt: ours come on a connection of our own.
  xcb_connection_t* events = xcb_connect(nullptr, nullptr);
  const xcb_query_extension_reply_t* extension =
      xcb_connection_has_error(events) ? nullptr : xcb_get_extension_data(events, &xcb_xfixes_id);
  // XFixes wants the version negotiated before its other requests, and on each connection anew.
  // Version 1 already has selection events.
  const XcbReply<xcb_xfixes_query_version_reply_t> version{
      extension && extension->present
          ? xcb_xfixes_query_version_reply(events, xcb_xfixes_query_version(events, 1, 0), nullptr)
          : nullptr};
  const xcb_atom_t selection = version ? internAtom(events, "XdndSelection") : XCB_NONE;
  if (selection == XCB_NONE) {
    // Keys still work; drags go unseen.
    xcb_disconnect(events);
    return;
  }
  xcb_xfixes_select_selection_input(events, root_, selection, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
  dndSelection_ = selection;
  // The compositor's selection: asked for its changes first, then read, so that no change falls
  // between the two.
  compositorSelection_ = internAtom(events, "_NET_WM_CM_S0");
  composited_ = false;
  if (compositorSelection_ != XCB_NONE) {
    xcb_xfixes_select_selection_input(events, root_, compositorSelection_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    const XcbReply<xcb_get_selection_owner_reply_t> owner{
        xcb_get_selection_owner_reply(events, xcb_get_selection_owner(events, compositorSelection_), nullptr)};
    composited_ = owner && owner->owner != XCB_NONE;
  }
  xcb_flush(events);
  // Stored last, once all requests have gone out: a non-null events_ means a fully set up watch.
  events_ = events;
  xfixesEvent_ = extension->first_event;
}

void X11ShelfProbe::readModifierMapping() {
  // Cleared before the queries, so if either reply fails, Alt and Super go unreported instead of
  // following an outdated mapping.
  altMask_ = 0;
  superMask_ = 0;
  const xcb_setup_t* setup = xcb_get_setup(qt_);
  const auto first = setup->min_keycode;
  // Keycodes 8 to 255 give 248, which still fits the eight bits the request takes.
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
  const XcbReply<xcb_get_keyboard_mapping_reply_t> keyboard{
      xcb_get_keyboard_mapping_reply(qt_, xcb_get_keyboard_mapping(qt_, first, count), nullptr)};
  const XcbReply<xcb_get_modifier_mapping_reply_t> modifiers{
      xcb_get_modifier_mapping_reply(qt_, xcb_get_modifier_mapping(qt_), nullptr)};
  if (!keyboard || !modifiers) return;

  const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(keyboard.get());
  const int perKey = keyboard->keysyms_per_keycode;
  const auto keysymsOf = [&](xcb_keycode_t code) {
    std::vector<xcb_keysym_t> found;
    // The modifier map fills unused slots with keycode 0, which lies below the first keycode and
    // must not index the table.
    if (code < first || code - first >= count) return found;
    for (int i = 0; i < perKey; ++i) found.push_back(symbols[(code - first) * perKey + i]);
    return found;
  };
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
  const int perModifier = modifiers->keycodes_per_modifier;
  // Shift, Lock and Control have fixed bits; Mod1 to Mod5 are 8 << 0..4.
  for (int modifier = 3; modifier < 8; ++modifier) {
    for (int i = 0; i < perModifier; ++i) {
      for (const xcb_keysym_t symbol : keysymsOf(codes[modifier * perModifier + i])) {
        // The row number is the bit number: Alt in row 3 (Mod1) gives 8, Super in row 6 (Mod4)
        // gives 64. Bits are or-ed, as a key may sit in several rows.
        const auto bit = static_cast<std::uint16_t>(1u << modifier);
        if (symbol == altL || symbol == altR) altMask_ |= bit;
        if (symbol == superL || symbol == superR) superMask_ |= bit;
      }
    }
  }
}

void X11ShelfProbe::drainEvents() {
  if (events_ == nullptr) return;
  while (xcb_generic_event_t* event = xcb_poll_for_event(events_)) {
    // The top bit only marks events another client sent, so it is masked off before comparing
    // types.
    const auto type = event->response_type & 0x7f;
    if (type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
      const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
      // Giving up a selection is also reported as a change of owner, with none as the new one.
      // That must not count as a drag, and it ends compositing just as a destroyed window or
      // closed client does.
      const bool owned = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notify->owner != XCB_NONE;
      if (notify->selection == dndSelection_ && owned) ++drags_;
      if (notify->selection == compositorSelection_) composited_ = owned;
    } else if (type == XCB_MAPPING_NOTIFY) {
      // The server sends this event to each client unasked. Without the reread, a changed layout
      // would leave the old Alt and Super bits in use.
      readModifierMapping();
    }
    std::free(event);
  }
}

ShelfInput X11ShelfProbe::read() {
  drainEvents();
  ShelfInput input;
  input.dragCount = drags_;
  input.composited = composited_;
  // Our own connection while watching: a reply on Qt's would also wake Qt's event reader.
  xcb_connection_t* connection = events_ != nullptr ? events_ : qt_;
  const XcbReply<xcb_query_pointer_reply_t> pointer{
      xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root_), nullptr)};
  // When the query fails, the drag count and compositing flag are already filled in, and keys and
  // button keep their defaults.
  if (!pointer) return input;
  const std::uint16_t mask = pointer->mask;
  if (mask & XCB_MOD_MASK_SHIFT) input.modifiers |= ShelfShortcut::shift;
  if (mask & XCB_MOD_MASK_CONTROL) input.modifiers |= ShelfShortcut::control;
  // Both masks are zero until a watch has read the mapping, so before the first watch Alt and
  // Super are not reported.
  if (mask & altMask_) input.modifiers |= ShelfShortcut::option;
  if (mask & superMask_) input.modifiers |= ShelfShortcut::command;
  input.leftButton = (mask & XCB_BUTTON_MASK_1) != 0;
  return input;
}

QPointF X11ShelfProbe::pointer() { return QPointF(QCursor::pos()); }

}  // namespace velto
