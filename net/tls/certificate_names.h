// Whether a name in a server's certificate names the host the client asked for, for a TLS
// library that leaves that check to its caller.
#pragma once

#include <string_view>

namespace net {

// True when `pattern`, a DNS name of a certificate, names `host`: the same name in any case,
// a final dot aside, or `*.` and a name of at least two labels, where the `*` stands for the
// host's whole first label. No other wildcard matches: not `*` inside a label, not `*.com`, and
// never an IP address text.
bool certificate_name_matches(std::string_view pattern, std::string_view host);

}  // namespace net
