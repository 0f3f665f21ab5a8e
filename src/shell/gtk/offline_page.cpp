/*
 * Puts a page of the program's own in a web view whose http or https load failed, and tries the
 * address again at growing intervals. load_failed() and tls_failed() hand the failure to show(),
 * which files it under a fresh random address, loads that address and arms one timer. The scheme
 * handler then finds the recovery through the view's object data and builds the HTML from the
 * filed failure. A retry arms nothing itself: it either commits, and committed() ends the cycle,
 * or fails and comes back through show(). register_offline_scheme() must have run on the view's
 * context first.
 */
#include "shell/gtk/offline_page.h"

#include <sys/random.h>

#include <algorithm>
#include <string_view>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"
#include "util/translation.h"

namespace sorvani::shell {
extern const std::string_view offline_page_html;
}

namespace sorvani::shell::gtk {
namespace {

// Delays in a row of failures go 2, 4, 8, 16, 30, 30: doubling 16 gives 32, which the limit cuts
// to 30.
constexpr guint kFirstRetrySeconds = 2;
constexpr guint kLongestRetrySeconds = 30;

// The view's object data holds a bare pointer to its recovery under this key, so the destructor
// has to clear it.
constexpr const char* kRecoveryKey = "sorvani-offline-recovery";
// Pages that history may still lead back to, per view.
constexpr std::size_t kPagesKept = 8;

const char* reason_text(LoadFailure reason) {
  switch (reason) {
    case LoadFailure::Offline: return tr("There is no network connection.");
    case LoadFailure::Certificate: return tr("The site's certificate is not valid, so the connection is not safe.");
    case LoadFailure::Unreachable: break;
  }
  return tr("The site cannot be reached.");
}

// The host (with its port) of a web address, as the page names the site.
std::string host_of(const std::string& uri) {
  GUriPtr parsed(g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr));
  const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
  if (!host || !*host) return tr("The site");
  std::string text = host;
  if (text.find(':') != std::string::npos) text = "[" + text + "]";  // an IPv6 address
  if (const int port = g_uri_get_port(parsed.get()); port > 0) text += ":" + std::to_string(port);
  return text;
}

void fill(std::string& page, std::string_view placeholder, const std::string& text) {
  // Escaped because the page is HTML and an address may hold an ampersand or an angle bracket.
  GCharPtr escaped(g_markup_escape_text(text.c_str(), -1));
  for (auto at = page.find(placeholder); at != std::string::npos; at = page.find(placeholder, at + 1))
    page.replace(at, placeholder.size(), escaped.get());
}

std::string page_for(const OfflineRecovery::Failure& failure) {
  const std::string host = host_of(failure.uri);
  std::string page(offline_page_html);
  // The program's texts first: an address could hold a placeholder's name.
  fill(page, "{{try_again}}", tr("Try again"));
  fill(page, "{{retrying}}", tr("Sorvani tries again by itself when the site can be reached."));
  // The host goes in after translation, so a translation may place it anywhere in the sentence.
  fill(page, "{{title}}", fill_in(tr("{host} cannot be opened"), {{"host", host}}));
  fill(page, "{{host}}", host);
  fill(page, "{{reason}}", reason_text(failure.reason));
  fill(page, "{{address}}", failure.uri);
  return page;
}

// A number no page can guess, for one page's address.
std::string fresh_page_address() {
  std::uint8_t bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may return fewer bytes than asked, or -1 when a signal interrupts it; the loop
    // keeps what came and asks for the rest.
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string address = std::string(kOfflineScheme) + "://page/";
  // High half first, so byte 0x3f becomes "3f" and the 16 bytes make 32 digits.
  for (const std::uint8_t b : bytes) {
    address += kDigits[b >> 4];
    address += kDigits[b & 0xF];
  }
  return address;
}

bool is_offline_address(const char* uri) {
  GCharPtr scheme(uri ? g_uri_parse_scheme(uri) : nullptr);
  return scheme && g_ascii_strcasecmp(scheme.get(), kOfflineScheme) == 0;
}

// Served only for a page the view's recovery showed; anything else is refused.
void on_offline_request(WebKitURISchemeRequest* request, gpointer) {
  guarded("the offline page", [&] {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const auto* recovery =
        view ? static_cast<const OfflineRecovery*>(g_object_get_data(G_OBJECT(view), kRecoveryKey)) : nullptr;
    const auto failure = recovery ? recovery->failure_for(webkit_uri_scheme_request_get_uri(request)) : std::nullopt;
    if (!failure) {
      GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not a page the program showed"));
      webkit_uri_scheme_request_finish_error(request, error.get());
      return;
    }
    const std::string page = page_for(*failure);
    // g_bytes_new copies the text, so the stream can be read after `page` is gone.
    GBytesPtr bytes(g_bytes_new(page.data(), page.size()));
    auto stream = take(g_memory_input_stream_new_from_bytes(bytes.get()));
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(page.size()), "text/html");
  });
}

// The program's own page fails this test too, so a failed load of that page does not lead to
// another one.
bool is_web_address(const char* uri) {
  return uri && (g_str_has_prefix(uri, "https:") || g_str_has_prefix(uri, "http:"));
}

// Failures that are not the site's: the load was replaced by another, stopped,
// turned into a download or refused by the program's own policy.
bool is_site_failure(const GError* error) {
  // With no error to judge by, the failure counts as the site's.
  if (!error) return true;
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR ||
      error->domain == WEBKIT_PLUGIN_ERROR)
    return false;
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return false;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return false;
  return true;
}

}  // namespace

void register_offline_scheme(WebKitWebContext* context) {
  // No user data is passed: the handler gets the recovery from the requesting view, so one
  // registration serves all views of the context.
  webkit_web_context_register_uri_scheme(context, kOfflineScheme, on_offline_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kOfflineScheme);
  // No page of another scheme may display it: only the program loads it.
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, kOfflineScheme);
}

// Takes no reference to the view, which must outlive this object. A second recovery on the same
// view would replace the first one's entry.
OfflineRecovery::OfflineRecovery(WebKitWebView* view) : view_(view) {
  g_object_set_data(G_OBJECT(view_), kRecoveryKey, this);
  network_handler_ =
      g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed), this);
}

// The view's data, the timer and the network monitor each hold a bare pointer to this object, so
// all three are undone here.
OfflineRecovery::~OfflineRecovery() {
  g_object_set_data(G_OBJECT(view_), kRecoveryKey, nullptr);
  stop_retrying();
  g_signal_handler_disconnect(g_network_monitor_get_default(), network_handler_);
}

bool OfflineRecovery::load_failed(const char* uri, const GError* error) {
  if (!is_web_address(uri) || !is_site_failure(error)) return false;
  const bool online = g_network_monitor_get_network_available(g_network_monitor_get_default());
  show(uri, online ? LoadFailure::Unreachable : LoadFailure::Offline);
  return true;
}

bool OfflineRecovery::tls_failed(const char* uri) {
  if (!is_web_address(uri)) return false;
  show(uri, LoadFailure::Certificate);
  return true;
}

void OfflineRecovery::show(const std::string& uri, LoadFailure reason) {
  // The same address failing again keeps its delay, so the waits grow; a different one starts over
  // at the shortest.
  const bool first = failed_uri_ != uri;
  failed_uri_ = uri;
  if (first) retry_delay_seconds_ = 0;
  // A retry that fails the same way again leaves the page as it is: no new
  // history entry. Any other failure gets a page of its own.
  const auto shown = pages_.find(page_);
  if (first || shown == pages_.end() || shown->second.reason != reason) {
    page_ = fresh_page_address();
    pages_[page_] = Failure{uri, reason};
    page_order_.push_back(page_);
    // The ninth page pushes out the oldest, whose address is refused from then on. The current
    // page is at the back and stays.
    if (page_order_.size() > kPagesKept) {
      pages_.erase(page_order_.front());
      page_order_.pop_front();
    }
  }
  const char* current = webkit_web_view_get_uri(view_);
  if (!current || page_ != current) webkit_web_view_load_uri(view_, page_.c_str());
  schedule_retry();
}

// An address of the scheme passes only while its failure is still filed, so a made-up one is
// refused.
bool OfflineRecovery::may_load(const char* uri) const { return !is_offline_address(uri) || failure_for(uri); }

std::optional<OfflineRecovery::Failure> OfflineRecovery::failure_for(const char* uri) const {
  if (!uri) return std::nullopt;
  const auto found = pages_.find(uri);
  if (found == pages_.end()) return std::nullopt;
  return found->second;
}

void OfflineRecovery::committed(const char* uri) {
  // The failure page's own commit must not count, or it would cancel the retry that show() has
  // just armed.
  if (is_offline_address(uri)) return;
  failed_uri_.clear();
  stop_retrying();
}

void OfflineRecovery::schedule_retry() {
  // Removing the old timer first keeps at most one pending.
  stop_retrying();
  retry_delay_seconds_ =
      retry_delay_seconds_ == 0 ? kFirstRetrySeconds : std::min(retry_delay_seconds_ * 2, kLongestRetrySeconds);
  retry_source_ = g_timeout_add_seconds(retry_delay_seconds_, on_retry_due, this);
}

void OfflineRecovery::stop_retrying() {
  if (retry_source_ != 0) g_source_remove(retry_source_);
  retry_source_ = 0;
}

void OfflineRecovery::retry() {
  // Empty before the first failure and after another page has committed, when a network change can
  // still call this.
  if (failed_uri_.empty()) return;
  const char* current = webkit_web_view_get_uri(view_);
  // Only while our page is what the user sees; they may have gone elsewhere.
  if (!current || current != page_) return;
  // failed_uri_ stays set, so if this load fails too, show() sees the same address and doubles the
  // delay.
  webkit_web_view_load_uri(view_, failed_uri_.c_str());
}

gboolean OfflineRecovery::on_retry_due(gpointer self) {
  auto* recovery = static_cast<OfflineRecovery*>(self);
  // Returning G_SOURCE_REMOVE destroys this source, so its id is forgotten first; otherwise
  // stop_retrying() would later remove an id that is no longer ours.
  recovery->retry_source_ = 0;
  guarded("trying the site again", [&] { recovery->retry(); });
  return G_SOURCE_REMOVE;
}

void OfflineRecovery::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  // A network that comes back is tried at once, without waiting out a delay of up to 30 seconds.
  // The pending timer stays armed until committed() or the next show() removes it.
  if (!available) return;
  guarded("the network coming back", [&] { static_cast<OfflineRecovery*>(self)->retry(); });
}

}  // namespace sorvani::shell::gtk
