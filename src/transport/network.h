// The TCP connection to a network printer: the network kind of link, and
// what LBL_Connect and LBL_ConnectEx share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transport/argument_note.h"
#include "transport/link.h"

namespace tavlen {

// The network kind: its open connects the record's network link (on the
// socket already made for it, or on a new one of the address's family) to
// the endpoint's address within its wait; a failed connect closes the
// socket again. Send, close and the answer reads as the link table says.
const LinkKind& NetworkKind();

// Closes the socket and stops the socket library, as far as they exist.
void ReleaseNetwork();
// Closes the connection: socket, socket library and, unless a port still
// uses it, the command buffer.
void CloseNetwork();
// Every way out of a failed connect: nothing of the attempt stays open; the
// code is stored and returned.
std::int32_t ConnectFails(std::int32_t code);
// The same with the note that says which argument and why.
std::int32_t ConnectFails(std::int32_t code, const ArgumentNote& note);
// Once the network link's socket is connected: shares or makes the command
// buffer and attaches the link, naming it "tcp:" `peer` for the trace. 0,
// or `noMemoryCode` through ConnectFails.
std::int32_t FinishConnect(std::int32_t noMemoryCode, std::string_view peer);

// `host` ":" `port` in decimal into `out` with a NUL, the host cut (at a
// character boundary) so that the port always fits. Returns the length.
std::size_t HostPortText(std::string_view host, std::uint32_t port, char* out, std::size_t capacity);

// "a.b.c.d:port" or "[v6]:port" (the usual shortest form, a zone as its
// index), as the trace names a peer. Returns the length; `out` holds 64
// bytes.
std::size_t PeerText(const platform::NetAddress& address, std::uint32_t port, char (&out)[64]);

}  // namespace tavlen
