#include "app/invoke/http_fetcher.h"

#include "app/invoke/commands.h"
#include "app/invoke/referrer_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

namespace sorvani::invoke {
namespace {

// Larger reads than curl's default 16 KiB: fewer write calls per megabyte.
constexpr long kReceiveBufferBytes = 256 * 1024;
constexpr int kMaxRedirects = 10;

std::mutex ca_file_mutex;
std::string ca_file;

std::string current_ca_file() {
  std::lock_guard lock(ca_file_mutex);
  return ca_file;
}

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":". Without a scheme
// the address is relative, and there is no base to resolve it against.
bool has_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(url[0])) return false;
  return std::all_of(url.begin() + 1, url.begin() + static_cast<std::ptrdiff_t>(colon),
                     [&](char c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; });
}

bool is_web_scheme(std::string_view url) {
  const std::string_view scheme = url.substr(0, url.find(':'));
  auto equals = [&](std::string_view name) {
    return std::equal(scheme.begin(), scheme.end(), name.begin(), name.end(),
                      [](char a, char b) { return (a | 0x20) == b; });
  };
  return equals("http") || equals("https");
}

std::string network_error(std::string_view cause) {
  std::string text = "Network Error: ";
  text += cause;
  return text;
}

bool is_success_status(long status) { return status >= 200 && status <= 299; }

// The redirects browsers follow; 300 and 304 are answers of their own.
bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// The media type without its parameters: "text/html; charset=utf-8" -> "text/html".
bool is_web_page_type(const char* content_type) {
  if (content_type == nullptr) return false;
  const std::string_view type =
      trim(std::string_view(content_type).substr(0, std::string_view(content_type).find(';')));
  return iequals(type, "text/html") || iequals(type, "application/xhtml+xml");
}

// One line of curl's cookie-file format, which scopes the cookie by domain,
// path and secure flag, so curl sends it only where the web view would.
// Fields with tabs or line breaks cannot be written in it; such a cookie is left out.
std::optional<std::string> cookie_line(const shell::Cookie& cookie) {
  for (const std::string* field : {&cookie.name, &cookie.value, &cookie.domain, &cookie.path})
    if (field->find_first_of("\t\r\n") != std::string::npos) return std::nullopt;
  if (cookie.domain.empty() || cookie.name.empty()) return std::nullopt;
  std::string line = cookie.http_only ? "#HttpOnly_" : "";
  line += cookie.domain;
  line += cookie.domain.front() == '.' ? "\tTRUE\t" : "\tFALSE\t";
  line += cookie.path.empty() ? "/" : cookie.path;
  line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
  line += std::to_string(std::max<std::int64_t>(cookie.expires, 0));
  line += "\t" + cookie.name + "\t" + cookie.value;
  return line;
}

}  // namespace

struct HttpFetcher::Transfer {
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (url != nullptr) curl_url_cleanup(url);
    curl_slist_free_all(headers);
  }

  // Set once the final response head is known to be a failure, or the body
  // could not be taken.
  std::optional<std::string> stop_reason;
  // The reason phrase of the last status line seen (redirects come first).
  std::string reason_phrase;
  // Whether the last response head seen said Content-Disposition: attachment.
  bool attachment = false;
  // Whether the last response head seen is a redirect with a Location.
  bool redirect = false;
  int redirects_followed = 0;
  bool status_checked = false;
  // Body bytes taken, and the length the final response announced (0: none).
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  char error[CURL_ERROR_SIZE] = {};
  FetchRequest request;
  CURL* easy = nullptr;
  CURLU* url = nullptr;
  curl_slist* headers = nullptr;
};

namespace {

std::string status_failure(long status, const std::string& reason) {
  std::string cause = "HTTP status " + std::to_string(status);
  if (!reason.empty()) cause += " " + reason;
  return network_error(cause);
}

size_t take_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<HttpFetcher::Transfer*>(user);
  const std::string_view line(data, size * count);
  // "HTTP/1.1 404 Not Found\r\n"; HTTP/2 has no reason phrase.
  if (line.starts_with("HTTP/")) {
    std::string_view rest = line;
    const auto first_space = rest.find(' ');
    rest = first_space == std::string_view::npos ? std::string_view{} : rest.substr(first_space + 1);
    const auto second_space = rest.find(' ');
    rest = second_space == std::string_view::npos ? std::string_view{} : rest.substr(second_space + 1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n' || rest.back() == ' ')) rest.remove_suffix(1);
    transfer->reason_phrase.assign(rest);
    transfer->attachment = false;
    transfer->redirect = false;
  }
  constexpr std::string_view kDisposition = "content-disposition:";
  if (line.size() > kDisposition.size() && iequals(line.substr(0, kDisposition.size()), kDisposition)) {
    const std::string_view value = trim(line.substr(kDisposition.size()));
    transfer->attachment = iequals(trim(value.substr(0, value.find(';'))), "attachment");
  }
  constexpr std::string_view kLocation = "location:";
  if (line.size() > kLocation.size() && iequals(line.substr(0, kLocation.size()), kLocation)) {
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    transfer->redirect = is_redirect_status(status) && !trim(line.substr(kLocation.size())).empty();
  }
  return size * count;
}

// Why the final response is not the file, if it is not: an error status, or
// a web page where a file was asked for.
std::optional<std::string> head_failure(HttpFetcher::Transfer& transfer) {
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  if (!is_success_status(status)) return status_failure(status, transfer.reason_phrase);
  if (transfer.request.refuse_web_page && !transfer.attachment) {
    const char* content_type = nullptr;
    curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_TYPE, &content_type);
    if (is_web_page_type(content_type)) return network_error(kWebPageAnswer);
  }
  return std::nullopt;
}

// The Referer for the hop to `target`, by the default policy of browsers.
void set_referer(HttpFetcher::Transfer& transfer, const std::string& target) {
  const std::string referer = referrer_for(transfer.request.session.referrer, target);
  curl_easy_setopt(transfer.easy, CURLOPT_REFERER, referer.empty() ? nullptr : referer.c_str());
}

// Moves a transfer whose answer was a redirect on to the address it names,
// as a browser would: at most kMaxRedirects hops, each with its own Referer.
// False when the transfer ends here instead (with stop_reason set when that
// is a failure; a redirect without a usable address is an answer of its own).
bool next_hop(HttpFetcher::Transfer& transfer) {
  if (!transfer.redirect || transfer.stop_reason) return false;
  char* next = nullptr;
  curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &next);
  if (next == nullptr) return false;
  if (transfer.redirects_followed == kMaxRedirects) {
    transfer.stop_reason = network_error("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    return false;
  }
  const std::string target(next);  // the handle's own text, gone once the handle changes
  if (const CURLUcode set = curl_url_set(transfer.url, CURLUPART_URL, target.c_str(), CURLU_NON_SUPPORT_SCHEME);
      set != CURLUE_OK) {
    transfer.stop_reason = network_error(curl_url_strerror(set));
    return false;
  }
  ++transfer.redirects_followed;
  transfer.redirect = false;
  transfer.attachment = false;
  transfer.reason_phrase.clear();
  curl_easy_setopt(transfer.easy, CURLOPT_CURLU, transfer.url);
  set_referer(transfer, target);
  return true;
}

// A header value from the shell, which must not smuggle in lines of its own.
bool is_header_value(const std::string& value) {
  return !value.empty() && value.find_first_of("\r\n") == std::string::npos;
}

bool is_cancelled(const HttpFetcher::Transfer& transfer) {
  return transfer.request.cancelled && transfer.request.cancelled->load(std::memory_order_relaxed);
}

size_t take_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<HttpFetcher::Transfer*>(user);
  if (is_cancelled(*transfer)) {
    transfer->stop_reason = std::string(kCancelledText);
    return CURL_WRITEFUNC_ERROR;
  }
  if (transfer->redirect) return size * count;  // the next hop has the file
  if (!transfer->status_checked) {
    transfer->status_checked = true;
    // An error page is not the file; no need to read it.
    if (auto failure = head_failure(*transfer)) {
      transfer->stop_reason = std::move(failure);
      return CURL_WRITEFUNC_ERROR;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    transfer->total = length > 0 ? static_cast<std::uint64_t>(length) : 0;
  }
  Status taken = transfer->request.on_data(std::string_view(data, size * count));
  if (!taken) {
    transfer->stop_reason = taken.error_message();
    return CURL_WRITEFUNC_ERROR;
  }
  transfer->received += size * count;
  if (transfer->request.on_progress) transfer->request.on_progress(transfer->received, transfer->total);
  return size * count;
}

}  // namespace

void set_ca_file(std::string path) {
  std::lock_guard lock(ca_file_mutex);
  ca_file = std::move(path);
}

HttpFetcher::HttpFetcher() {
  static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialized;
  multi_ = curl_multi_init();
  thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

HttpFetcher::~HttpFetcher() {
  thread_.request_stop();
  curl_multi_wakeup(multi_);
  thread_.join();
  for (auto& transfer : running_) curl_multi_remove_handle(multi_, transfer->easy);
  running_.clear();
  queued_.clear();
  curl_multi_cleanup(multi_);
}

Status HttpFetcher::start(FetchRequest request) {
  if (!has_scheme(request.url)) return make_error("relative URL without a base");

  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::move(request);
  // Parsed here, without curl's guessing of a scheme for "host:port" forms.
  transfer->url = curl_url();
  const CURLUcode parsed =
      curl_url_set(transfer->url, CURLUPART_URL, transfer->request.url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (parsed != CURLUE_OK) {
    // Started anyway: the error goes through on_done like any other network
    // failure. For data: and blob: addresses the parser would only complain
    // about slashes; the scheme is the real problem.
    const bool web_scheme = is_web_scheme(transfer->request.url);
    transfer->stop_reason =
        network_error(web_scheme ? curl_url_strerror(parsed) : curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
  }

  CURL* easy = curl_easy_init();
  transfer->easy = easy;
  if (parsed == CURLUE_OK) curl_easy_setopt(easy, CURLOPT_CURLU, transfer->url);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, hop by hop (next_hop), for the Referer.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // No time-out: curl's only default one covers connecting and the TLS
  // handshake (300 s); the longest it takes is some 24 days.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::numeric_limits<int>::max()));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, take_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, take_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  if (const std::string ca = current_ca_file(); !ca.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());

  const shell::PageSession& session = transfer->request.session;
  set_referer(*transfer, transfer->request.url);
  if (is_header_value(session.user_agent)) curl_easy_setopt(easy, CURLOPT_USERAGENT, session.user_agent.c_str());
  if (is_header_value(session.accept_language)) {
    transfer->headers = curl_slist_append(nullptr, ("Accept-Language: " + session.accept_language).c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
  }
  if (!session.proxies.empty()) {
    // The system's answer stands, a direct one too: curl's own reading of
    // the environment (proxy and no_proxy) stays out.
    if (const auto proxy = curl_proxy(session.proxies)) {
      curl_easy_setopt(easy, CURLOPT_PROXY, proxy->c_str());
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    } else if (!transfer->stop_reason) {
      transfer->stop_reason = network_error("no proxy of a kind this program can use: " + session.proxies.front());
    }
  }
  if (!session.cookies.empty()) {
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the cookie engine, with no file behind it
    for (const auto& cookie : session.cookies)
      if (auto line = cookie_line(cookie)) curl_easy_setopt(easy, CURLOPT_COOKIELIST, line->c_str());
  }

  {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_);
  return ok_status();
}

void HttpFetcher::wake() { curl_multi_wakeup(multi_); }

void HttpFetcher::drop_cancelled() {
  for (auto it = running_.begin(); it != running_.end();) {
    if (!is_cancelled(**it)) {
      ++it;
      continue;
    }
    std::unique_ptr<Transfer> transfer = std::move(*it);
    it = running_.erase(it);
    curl_multi_remove_handle(multi_, transfer->easy);
    transfer->stop_reason = std::string(kCancelledText);
    finish(std::move(transfer), CURLE_ABORTED_BY_CALLBACK);
  }
}

void HttpFetcher::adopt_queued() {
  std::deque<std::unique_ptr<Transfer>> queued;
  {
    std::lock_guard lock(mutex_);
    queued.swap(queued_);
  }
  for (auto& transfer : queued) {
    if (is_cancelled(*transfer)) transfer->stop_reason = std::string(kCancelledText);
    if (transfer->stop_reason) {
      // Never reaches the network (an address curl cannot parse, no usable proxy).
      finish(std::move(transfer), CURLE_URL_MALFORMAT);
      continue;
    }
    if (curl_multi_add_handle(multi_, transfer->easy) != CURLM_OK) {
      finish(std::move(transfer), CURLE_FAILED_INIT);
      continue;
    }
    running_.push_back(std::move(transfer));
  }
}

void HttpFetcher::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    adopt_queued();
    drop_cancelled();
    int still_running = 0;
    curl_multi_perform(multi_, &still_running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      const CURLcode result = message->data.result;
      CURL* easy = message->easy_handle;
      curl_multi_remove_handle(multi_, easy);
      const auto it = std::find_if(running_.begin(), running_.end(), [&](auto& t) { return t->easy == easy; });
      if (it == running_.end()) continue;
      if (result == CURLE_OK && next_hop(**it) && curl_multi_add_handle(multi_, easy) == CURLM_OK) continue;
      std::unique_ptr<Transfer> transfer = std::move(*it);
      running_.erase(it);
      finish(std::move(transfer), result);
    }
    // Sleeps until a socket is ready, curl's own timer is due (it shortens the
    // wait as needed), or start() or the destructor wakes it.
    curl_multi_poll(multi_, nullptr, 0, 30000, nullptr);
  }
}

void HttpFetcher::finish(std::unique_ptr<Transfer> transfer, int result) {
  Status outcome = ok_status();
  if (transfer->stop_reason) {
    outcome = make_error(*transfer->stop_reason);
  } else if (result != CURLE_OK) {
    outcome = make_error(network_error(transfer->error[0] != '\0' ? std::string_view(transfer->error)
                                                                  : curl_easy_strerror(static_cast<CURLcode>(result))));
  } else if (!transfer->status_checked) {
    // An empty body never reached take_body, so look at the head here too.
    if (auto failure = head_failure(*transfer)) outcome = make_error(std::move(*failure));
  }

  try {
    transfer->request.on_done(std::move(outcome));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sorvani: download completion failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "sorvani: download completion failed\n");
  }
}

std::optional<std::string> curl_proxy(const std::vector<std::string>& proxies) {
  for (const std::string& proxy : proxies) {
    const auto separator = proxy.find("://");
    if (separator == std::string::npos) continue;
    std::string scheme = proxy.substr(0, separator);
    for (char& c : scheme) c = static_cast<char>(c | 0x20);
    const std::string rest = proxy.substr(separator);
    if (scheme == "direct") return "";
    if (scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a") return scheme + rest;
    // GIO tries SOCKS 5 first for "socks", and hands a SOCKS 5 proxy the host
    // name to resolve; curl's name for that is socks5h.
    if (scheme == "socks" || scheme == "socks5") return "socks5h" + rest;
  }
  return std::nullopt;
}

HttpFetcher& shared_http_fetcher() {
  static HttpFetcher fetcher;
  return fetcher;
}

}  // namespace sorvani::invoke
