#pragma once
// Permission requests of the wrapped site (notifications, location, camera,
// microphone, screen, ...): answered from the user's remembered answers, or
// asked in a bar above the page. Requests of any other origin are denied
// without asking.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "util/permission_decisions.h"

namespace sorvani::shell::gtk {

// The answers of one program, shared by its views.
class SitePermissions {
 public:
  // `is_site_origin` tells the wrapped site's origins from others.
  SitePermissions(WebKitWebContext* context, std::string file, std::function<bool(const std::string&)> is_site_origin);

  bool is_site_origin(const std::string& origin) const { return is_site_origin_(origin); }
  std::optional<bool> decision(const std::string& origin, std::string_view kind) const {
    return store_.decision(origin, kind);
  }
  void remember(const std::string& origin, const std::vector<std::string>& kinds, bool allowed);
  // Gives the engine the notification answers, for web processes started from now on.
  void tell_engine();

 private:
  WebKitWebContext* context_;
  PermissionStore store_;
  std::function<bool(const std::string&)> is_site_origin_;
};

class PermissionBar {
 public:
  // The bar itself is made when the first question comes.
  PermissionBar(WebKitWebView* view, SitePermissions& permissions);
  ~PermissionBar();
  PermissionBar(const PermissionBar&) = delete;
  PermissionBar& operator=(const PermissionBar&) = delete;

 private:
  struct Pending {
    WebKitPermissionRequest* request;  // a reference of ours
    std::string origin;
    std::vector<std::string> kinds;
  };

  static gboolean on_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static gboolean on_query(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_response(GtkInfoBar* bar, gint response, gpointer self);
  bool make();
  bool handle(WebKitPermissionRequest* request);
  void show_next();
  void answer_current(bool allowed);
  void drop_pending();

  WebKitWebView* view_;
  SitePermissions& permissions_;
  GtkWidget* bar_ = nullptr;
  GtkWidget* label_ = nullptr;
  std::deque<Pending> pending_;  // the front one is on show
};

}  // namespace sorvani::shell::gtk
