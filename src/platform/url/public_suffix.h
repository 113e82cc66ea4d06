#pragma once

#include <string_view>

namespace platform::url {

// Reads the public-suffix list now. The first look-up reads it otherwise, from disk, on whatever
// thread makes that look-up; a server calls this at start-up so that no I/O thread waits for it.
void LoadPublicSuffixList();

// The public suffix of `host` (a host name as it is written, lower case, without a trailing
// dot): the longest rule of the public-suffix list that matches (the newest list on the
// machine, else the one built into libpsl), else its last label. An IP literal is its own
// suffix. The result is a view into `host`. Safe from any thread.
std::string_view PublicSuffix(std::string_view host);

// The registrable domain of `host` (written as for PublicSuffix): its public suffix with the one
// label in front of it, so "www.example.co.uk" gives "example.co.uk". A host that is a public
// suffix itself, and an IP literal, are their own. A view into `host`. Safe from any thread.
std::string_view RegistrableDomain(std::string_view host);

}  // namespace platform::url
