#include "util/origin.h"

#include <algorithm>
#include <cctype>

namespace sorvani {
namespace {

bool is_scheme_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::string origin_of(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(uri[0])) ||
      !std::all_of(uri.begin(), uri.begin() + colon, is_scheme_char))
    return "";
  if (uri.substr(colon + 1, 2) != "//") return "";  // no authority: mailto:, data:, about:blank
  std::string_view authority = uri.substr(colon + 3);
  // Cut before the search for "@", so that one in a path or query is not taken for the end of user
  // information.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    // The colons inside an IPv6 literal are not port separators, so the port is sought only after
    // the bracket.
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return "";
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return "";
    if (!rest.empty()) port = rest.substr(1);
  } else if (const auto last = authority.rfind(':'); last != std::string_view::npos) {
    host = authority.substr(0, last);
    port = authority.substr(last + 1);
  }
  if (host.empty()) return "";
  for (char c : host)
    if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c))) return "";
  // At most five digits, so std::stoul below can neither throw on a stray character nor overflow.
  if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return "";
  const unsigned number = port.empty() ? 0 : static_cast<unsigned>(std::stoul(std::string(port)));
  if (number > 65535) return "";

  std::string origin = lower(uri.substr(0, colon)) + "://" + lower(host);
  // An empty port and port 0 both give 0 and are left out; a scheme's default port, once written,
  // stays.
  if (number > 0) origin += ":" + std::to_string(number);
  return origin;
}

}  // namespace sorvani
