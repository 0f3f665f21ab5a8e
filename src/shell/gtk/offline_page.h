#pragma once
// The program's own page for a site that could not be loaded: no network, no
// answer, or a certificate that is not valid. It lives on a scheme of its own,
// so its scripts cannot reach the host, and the window tries the site again by
// itself: at once when the network comes back, and every little while until
// the site answers.
//
// Only the program shows it, and only for a load it saw fail: the scheme is
// one no page may display (no navigation, link, frame or window.open of a
// page reaches it), each page's address is a number the program drew for one
// failure, and what the page says is filled in from that failure, never read
// from the address.

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace sorvani::shell::gtk {

inline constexpr const char* kOfflineScheme = "sorvani-offline";

void register_offline_scheme(WebKitWebContext* context);

enum class LoadFailure { Offline, Unreachable, Certificate };

// One per web view; lives as long as the view.
class OfflineRecovery {
 public:
  explicit OfflineRecovery(WebKitWebView* view);
  ~OfflineRecovery();
  OfflineRecovery(const OfflineRecovery&) = delete;
  OfflineRecovery& operator=(const OfflineRecovery&) = delete;

  // The main frame's load of `uri` failed with `error`; true when the page was
  // shown for it (false for failures that are no fault of the site, such as a
  // load replaced by another or turned into a download).
  bool load_failed(const char* uri, const GError* error);
  bool tls_failed(const char* uri);
  // A page was committed in the view; a page of the site ends the retrying.
  void committed(const char* uri);
  // False for an address of the offline scheme that is not a page this
  // recovery showed: nothing may load it.
  bool may_load(const char* uri) const;

  struct Failure {
    std::string uri;
    LoadFailure reason;
  };
  // The failure the page at `uri` was shown for, if this recovery showed it.
  std::optional<Failure> failure_for(const char* uri) const;

 private:
  void show(const std::string& uri, LoadFailure reason);
  void schedule_retry();
  void retry();
  void stop_retrying();
  static gboolean on_retry_due(gpointer self);
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);

  WebKitWebView* view_;
  std::string failed_uri_;  // empty while no site page is failing
  std::string page_;        // the offline page shown for it
  // The pages shown, by address, the latest few: history may lead back to them.
  std::map<std::string, Failure> pages_;
  std::deque<std::string> page_order_;
  guint retry_source_ = 0;
  guint retry_delay_seconds_ = 0;
  gulong network_handler_ = 0;
};

}  // namespace sorvani::shell::gtk
