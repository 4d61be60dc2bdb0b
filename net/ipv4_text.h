// Conversion of a host text into an IPv4 address, with no name lookup of any kind.
#pragma once

#include "net/platform.h"

// Converts `text`, four dotted decimal parts from 0 to 255 or the name "localhost", into
// `address` in network byte order. A part may not have a leading zero, except that a zero
// before a 9 is passed over (09 reads as 9). The address ends at the terminating zero or at
// the first whitespace byte; what follows a whitespace byte is not examined.
// Returns 1 on success; 0 when the text is rejected, and then `address` is left untouched.
int text_to_ipv4(const char* text, in_addr* address);

// The conversion itself; text_to_ipv4 hands its arguments on to it.
int parse_ipv4(const char* text, in_addr* address);
