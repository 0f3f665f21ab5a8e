#pragma once
// The windows a page opens. A window.open with features (a size, a position,
// a pop-up) made on the user's gesture gets a pop-up window: a web view
// related to its opener's, so that it shares the session and the page keeps
// its opener, in a plain window transient for the main window, without the
// page scripts or the page bridge. Any other request for a new window gets a
// hidden related view that routes where its navigation goes
// (shell/new_window_route.h) and then goes away: the program has one main
// window.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/new_window_route.h"

namespace sorvani::shell::gtk {

// What the windows a page opens need of the main window. Main thread only.
class NewWindowOwner {
 public:
  virtual bool is_own_site(const std::string& uri) const = 0;
  // An address of the site a new window's navigation reached: shown in the main window.
  virtual void load_from_new_window(const std::string& uri, bool user_gesture) = 0;
  // A followed page that stayed on the site: the main window's page from now
  // on, in this view, which the owner takes a reference to.
  virtual void take_view(WebKitWebView* view) = 0;
  // Another site: the system browser, on the user's gesture.
  virtual bool leave_for(const std::string& uri, bool user_gesture) = 0;
  // A link the user asked to open in a new window (middle click, context menu).
  virtual void route_link(const std::string& uri, bool user_gesture) = 0;
  // The context menu of a pop-up's page: its links as the main window's.
  virtual void offer_link_menu(WebKitContextMenu* menu, WebKitHitTestResult* hit) = 0;
  virtual GtkWindow* parent_window() const = 0;
  virtual WebKitWebView* main_view() const = 0;

 protected:
  ~NewWindowOwner() = default;
};

// A response a new window shows rather than saves: a web page.
bool is_web_page(WebKitURIResponse* response);

class NewWindows {
 public:
  explicit NewWindows(NewWindowOwner& owner);
  // Closes every one of them at once.
  ~NewWindows();
  NewWindows(const NewWindows&) = delete;
  NewWindows& operator=(const NewWindows&) = delete;

  // For the create signal of the main view or of a pop-up's: a new view
  // related to `opener`, or null when too many are open already.
  GtkWidget* create(WebKitWebView* opener, WebKitNavigationAction* action);
  // Follows `uri` in a hidden view related to the main one: a redirector of
  // the site asked for in a new window, whose page may move on by script. A
  // page that stays on the site is handed to the owner as it is.
  void follow(const std::string& uri, bool user_gesture);
  // `opener` shows another page: the hidden windows it opened and never gave
  // an address go, since nothing can give them one any more.
  void opener_moved_on(WebKitWebView* opener);

 private:
  struct View;

  View* add(WebKitWebView* related, bool user_gesture, WebKitUserContentManager* content = nullptr);
  void decide(View& view);
  void show_popup(View& view);
  void discard(View& view);
  void sweep();
  gboolean popup_policy(View& view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  gboolean hidden_policy(View& view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  NewWindowStep step_for(const View& view, const std::string& uri) const;
  void route(View& view, NewWindowStep step, const std::string& uri, bool user_gesture);

  static void on_ready(WebKitWebView*, gpointer data);
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer data);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer data);
  static void on_close(WebKitWebView*, gpointer data);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer data);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data);
  static void on_title(WebKitWebView*, GParamSpec*, gpointer data);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data);
  static void on_popup_destroyed(GtkWidget*, gpointer data);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data);
  static gboolean on_settled(gpointer data);

  NewWindowOwner& owner_;
  std::vector<std::unique_ptr<View>> views_;
  guint sweep_ = 0;  // an idle source that releases the views that went
};

}  // namespace sorvani::shell::gtk
