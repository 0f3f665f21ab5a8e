#pragma once
// The Referer a request carries, by the default policy of browsers
// (strict-origin-when-cross-origin): the page's address to its own origin, the
// origin alone to another one, nothing from https to http. Applied to every
// hop of a redirect chain, so a redirect never carries more than the first
// request could.

#include <string>
#include <string_view>

namespace sorvani::invoke {

// The Referer header for a request to `target` made from the page at `page`
// (the referrer source); empty for none. Addresses that are not absolute
// http or https ones, on either side, give none. Any user name, password or
// fragment of `page` is never sent.
std::string referrer_for(std::string_view page, std::string_view target);

// Longer referrers are cut down to their origin, as browsers do.
inline constexpr std::size_t kMaxReferrerLength = 4096;

}  // namespace sorvani::invoke
