#include "app/invoke/referrer_policy.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

namespace sorvani::invoke {
namespace {

using UrlPtr = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// An absolute http or https address, parsed, with what its origin is made of.
struct WebAddress {
  UrlPtr url{nullptr, curl_url_cleanup};
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; an IPv6 address in brackets
  std::string port;    // the default one when none is given

  static std::optional<WebAddress> parse(std::string_view text) {
    WebAddress address;
    address.url.reset(curl_url());
    if (!address.url || curl_url_set(address.url.get(), CURLUPART_URL, std::string(text).c_str(),
                                     CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
      return std::nullopt;
    auto scheme = part(address.url.get(), CURLUPART_SCHEME);
    auto host = part(address.url.get(), CURLUPART_HOST);
    auto port = part(address.url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    address.scheme = lower(*scheme);
    if (address.scheme != "http" && address.scheme != "https") return std::nullopt;
    address.host = lower(*host);
    address.port = *port;
    return address;
  }

  bool same_origin(const WebAddress& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
  }

  // "https://host[:port]/": the origin, as a referrer is cut down to it.
  std::string origin_only() const {
    const bool default_port = port == (scheme == "https" ? "443" : "80");
    return scheme + "://" + host + (default_port ? "" : ":" + port) + "/";
  }

  // The whole address without user name, password and fragment.
  std::optional<std::string> stripped() const {
    for (CURLUPart which : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_FRAGMENT})
      curl_url_set(url.get(), which, nullptr, 0);
    return part(url.get(), CURLUPART_URL);
  }
};

}  // namespace

std::string referrer_for(std::string_view page, std::string_view target) {
  const auto from = WebAddress::parse(page);
  const auto to = WebAddress::parse(target);
  if (!from || !to) return {};
  // A downgrade carries nothing: what went over TLS stays there.
  if (from->scheme == "https" && to->scheme == "http") return {};
  if (!from->same_origin(*to)) return from->origin_only();
  const auto whole = from->stripped();
  if (!whole || whole->size() > kMaxReferrerLength) return from->origin_only();
  return *whole;
}

}  // namespace sorvani::invoke
