#include "shell/gtk/offline_page.h"

#include <algorithm>
#include <string_view>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"

namespace sorvani::shell {
extern const std::string_view offline_page_html;
}

namespace sorvani::shell::gtk {
namespace {

constexpr guint kFirstRetrySeconds = 2;
constexpr guint kLongestRetrySeconds = 30;

void on_offline_request(WebKitURISchemeRequest* request, gpointer) {
  guarded("the offline page", [&] {
    GBytesPtr bytes(g_bytes_new_static(offline_page_html.data(), offline_page_html.size()));
    auto stream = take(g_memory_input_stream_new_from_bytes(bytes.get()));
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(offline_page_html.size()), "text/html");
  });
}

bool is_web_address(const char* uri) {
  return uri && (g_str_has_prefix(uri, "https:") || g_str_has_prefix(uri, "http:"));
}

const char* reason_name(LoadFailure reason) {
  switch (reason) {
    case LoadFailure::Offline: return "offline";
    case LoadFailure::Certificate: return "certificate";
    case LoadFailure::Unreachable: break;
  }
  return "unreachable";
}

// Failures that are not the site's: the load was replaced by another, stopped,
// turned into a download or refused by the program's own policy.
bool is_site_failure(const GError* error) {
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
  webkit_web_context_register_uri_scheme(context, kOfflineScheme, on_offline_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        kOfflineScheme);
}

OfflineRecovery::OfflineRecovery(WebKitWebView* view) : view_(view) {
  network_handler_ =
      g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed), this);
}

OfflineRecovery::~OfflineRecovery() {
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
  const bool first = failed_uri_ != uri;
  failed_uri_ = uri;
  if (first) retry_delay_seconds_ = 0;
  GCharPtr escaped(g_uri_escape_string(uri.c_str(), nullptr, FALSE));
  const std::string page =
      std::string(kOfflineScheme) + "://page/?reason=" + reason_name(reason) + "&url=" + escaped.get();
  // A retry that fails again leaves the page as it is; no new history entry.
  const char* current = webkit_web_view_get_uri(view_);
  if (!current || page != current) webkit_web_view_load_uri(view_, page.c_str());
  schedule_retry();
}

void OfflineRecovery::committed(const char* uri) {
  if (uri && g_str_has_prefix(uri, kOfflineScheme)) return;
  failed_uri_.clear();
  stop_retrying();
}

void OfflineRecovery::schedule_retry() {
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
  if (failed_uri_.empty()) return;
  const char* current = webkit_web_view_get_uri(view_);
  // Only while our page is what the user sees; they may have gone elsewhere.
  if (!current || !g_str_has_prefix(current, kOfflineScheme)) return;
  webkit_web_view_load_uri(view_, failed_uri_.c_str());
}

gboolean OfflineRecovery::on_retry_due(gpointer self) {
  auto* recovery = static_cast<OfflineRecovery*>(self);
  recovery->retry_source_ = 0;
  guarded("trying the site again", [&] { recovery->retry(); });
  return G_SOURCE_REMOVE;
}

void OfflineRecovery::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  if (!available) return;
  guarded("the network coming back", [&] { static_cast<OfflineRecovery*>(self)->retry(); });
}

}  // namespace sorvani::shell::gtk
