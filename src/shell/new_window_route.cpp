/*
 * Decides what becomes of an address that a new window wants to load, from its scheme, its site
 * and, for a first address on the program's own site, the addresses in its query. new_window_step
 * makes the choice and asks carries_other_address whether a query value names another site; the
 * caller supplies the test for its own sites.
 */
#include "shell/new_window_route.h"

#include <cctype>

namespace sorvani::shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can
  // be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string scheme_of(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return "";
  // "/a:b" has no scheme because of the slash, but "localhost:8080" yields "localhost", which is
  // not a web scheme.
  for (char c : uri.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
  return lower(uri.substr(0, colon));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query value as a form submits it: "+" for a space, %XX for a byte.
std::string decode_query_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '+') {
      // Two more characters must follow, both hex digits: "%3A" becomes 0x3A, a colon, while
      // "100%" and "%zz" stay as written.
      out += ' ';
    } else if (value[i] == '%' && i + 2 < value.size() && hex_value(value[i + 1]) >= 0 &&
               hex_value(value[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2]));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

bool is_web_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

bool carries_other_address(std::string_view uri, const std::function<bool(const std::string&)>& is_own_site) {
  if (!is_web_scheme(scheme_of(uri))) return false;
  const auto question = uri.find('?');
  if (question == std::string_view::npos) return false;
  std::string_view query = uri.substr(question + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const auto end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string value = decode_query_value(pair.substr(equals + 1));
    if (is_web_scheme(scheme_of(value)) && value.find("://") != std::string::npos && !is_own_site(value)) return true;
  }
  return false;
}

NewWindowStep new_window_step(const std::string& uri, bool first,
                              const std::function<bool(const std::string&)>& is_own_site) {
  // The order matters: blank addresses must be caught before the scheme test, which would drop
  // them.
  if (uri.empty() || lower(uri) == "about:blank") return NewWindowStep::Wait;
  const std::string scheme = scheme_of(uri);
  if (scheme == "mailto") return NewWindowStep::Browser;
  if (!is_web_scheme(scheme)) return NewWindowStep::Drop;
  if (!is_own_site(uri)) return NewWindowStep::Browser;
  return first && carries_other_address(uri, is_own_site) ? NewWindowStep::Follow : NewWindowStep::MainWindow;
}

}  // namespace sorvani::shell
