#pragma once

#include <string>

#include "pelorid/server/server.h"
#include "platform/http/request.h"
#include "tessaron/model/discovery.h"

namespace pelorid {

// The IP address of the client a request is made for, as text ("203.0.113.7", "2001:db8::1";
// an IPv4-mapped peer as plain IPv4): the peer's, or, when the peer lies within the server's
// trusted proxies, the last entry of "X-Forwarded-For" (of the last such header), which that
// proxy added. Entries before it are the client's own words and are never read. A trusted
// proxy that sends no usable entry counts as the client itself. "" when the peer is unknown.
std::string clientAddress(const server& srv, const platform::http::Request& r);

// clientAddress of `r`, read when the core calls for it: only a new discovery does, and a
// cached answer should not pay for reading the peer and the proxy's header. `srv` and `r` must
// outlive the lookups it is handed to.
tessaron::ClientReader clientReader(const server& srv, const platform::http::Request& r);

}  // namespace pelorid
