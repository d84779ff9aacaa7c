#pragma once
// Large request bodies are read only for someone allowed to send them: for the paths that need
// a signed-in user, the credential in the headers is checked before the body is read, and a
// request without one is answered 401 at once (its body is never read; the connection closes).
#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "connection_gate.hpp"
#include "context.hpp"

namespace quorv::service {

// `read_ahead`: bodies up to this size are read anyway (the connection layer reads them ahead).
httplib::Server::HandlerWithResponse large_body_guard(ServiceContext& ctx, std::size_t read_ahead);

// For the connection gate, before it reads a larger body: the signed-in user it comes from
// (whose share of connections it counts against), or the refusal when the path needs one and
// the head's credential is missing or dead. Other paths count against the client's address.
std::function<BodySender(const BodyHead&)> body_sender(ServiceContext& ctx);

}  // namespace quorv::service
