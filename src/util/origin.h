#pragma once
// The origin of an address, as the host compares it with the origins that may
// call it and keys a site's zoom and permission answers by it.

#include <string>
#include <string_view>

namespace sorvani {

// scheme://host[:port] of an absolute address, scheme and host in lower case
// and the port as written; "" when the address has no host or cannot be read.
std::string origin_of(std::string_view uri);

}  // namespace sorvani
