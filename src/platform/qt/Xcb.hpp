#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <xcb/xcb.h>

namespace velto {

// Frees an xcb reply or event as xcb asks: with std::free.
struct XcbFree {
  void operator()(void* reply) const { std::free(reply); }
};

// A reply of xcb's (none when the request failed), freed when it goes.
//
//   const XcbReply<xcb_query_pointer_reply_t> pointer{xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr)};
template <class Reply>
using XcbReply = std::unique_ptr<Reply, XcbFree>;

// The atom of a name; XCB_NONE when the request fails or, with `onlyIfExists`, when the server
// knows no such atom yet. Waits for the server's reply.
inline xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name, bool onlyIfExists = false) {
  const XcbReply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, onlyIfExists, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr)};
  return reply ? reply->atom : XCB_NONE;
}

}  // namespace velto
