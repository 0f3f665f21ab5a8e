#pragma once
// One top-level window holding one web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/gtk/idle_memory_release.h"
#include "shell/gtk/new_windows.h"
#include "shell/gtk/offline_page.h"
#include "shell/host_context.h"
#include "shell/launch_gate.h"
#include "shell/window.h"

namespace sorvani::shell::gtk {

class WebWindow;

// What a window asks of the application that holds it. Main thread only.
class WindowHost {
 public:
  virtual const HostContext& context() const = 0;
  virtual bool is_own_site(const std::string& uri) const = 0;
  virtual Status open_in_browser(const std::string& uri) = 0;
  // True keeps the window open.
  virtual bool close_requested(const std::shared_ptr<WebWindow>& window) = 0;
  virtual void window_destroyed(WebWindow* window) = 0;
  // The window shows its page in another web view from now on.
  virtual void view_replaced(const std::shared_ptr<WebWindow>& window) = 0;

 protected:
  ~WindowHost() = default;
};

class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow>, private NewWindowOwner {
 public:
  WebWindow(WindowHost& host, std::string label);
  ~WebWindow() override;

  // Main thread only.
  Status create(const WindowOptions& options, WebKitWebContext* context, bool automation);
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* web_view() const { return view_; }
  void attach_menu_bar(GtkWidget* menu_bar);
  // A start with --hidden: until reveal(), showing and focusing the window
  // (start-up's, the window-state keeper's, a page's) leave it unmapped.
  void keep_hidden() { kept_hidden_ = true; }
  // Ends keep_hidden(), shown minimized (where no tray can bring it back) or not.
  void reveal(bool minimized);
  void load(const std::string& uri);
  // A link the user asked to open in a new window: no second window opens,
  // so it goes where its navigation ends (shell/new_window_route.h): an
  // address of the site loads here, another site goes to the browser.
  void route_link(const std::string& uri, bool user_gesture) override;

  const std::string& label() const override { return label_; }
  Status show() override;
  Status minimize() override;
  Status maximize() override;
  Status set_fullscreen(bool on) override;
  Status set_decorations(bool on) override;
  Status set_focus() override;
  Status set_inner_size(double logical_width, double logical_height) override;
  Status set_outer_position(PhysicalPosition position) override;
  Status start_dragging() override;
  Status set_zoom(double level) override;
  Status eval(std::string script) override;
  void session_for(std::string uri, std::function<void(PageSession)> done) override;

  Result<PhysicalSize> inner_size() override;
  Result<std::optional<PhysicalPosition>> outer_position() override;
  Result<bool> is_maximized() override;
  Result<bool> is_visible() override;
  Result<bool> is_decorated() override;
  Result<bool> is_fullscreen() override;
  Result<std::optional<Monitor>> current_monitor() override;
  Result<std::vector<Monitor>> available_monitors() override;

 private:
  template <class T, class F>
  Result<T> query(F f);
  template <class F>
  Status act(F f);
  int scale() const;
  template <class Callback>
  void connect(gpointer instance, const char* signal, Callback callback);
  void disconnect_all();
  void serve_view();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_view_event(GtkWidget*, GdkEvent* event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
  static gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer self);
  static void on_title(WebKitWebView*, GParamSpec*, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);
  gboolean new_window_load_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  gboolean new_window_page_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void new_window_page_left(const std::string& uri);
  void end_new_window_load();
  static gboolean on_new_window_page_settled(gpointer self);

  // NewWindowOwner
  bool is_own_site(const std::string& uri) const override { return host_.is_own_site(uri); }
  void load_from_new_window(const std::string& uri, bool user_gesture) override;
  bool leave_for(const std::string& uri, bool user_gesture) override;
  void take_view(WebKitWebView* view) override;
  void offer_link_menu(WebKitContextMenu* menu, WebKitHitTestResult* hit) override;
  GtkWindow* parent_window() const override { return gtk_window(); }
  WebKitWebView* main_view() const override { return view_; }

  WindowHost& host_;
  std::string label_;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  GtkWidget* box_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Handlers that point at this object, cut when it or its widgets go; those
  // of the view also when another view takes its place.
  std::vector<std::pair<gpointer, gulong>> handlers_;
  std::vector<std::pair<gpointer, gulong>> view_handlers_;
  std::optional<GdkPoint> shown_place_;  // the frame's last place on the screen, in GDK units
  int chrome_height_ = 0;                // a menu bar above the web view, outside its inner size
  std::map<std::string, double> zoom_by_origin_;
  std::unique_ptr<OfflineRecovery> offline_;
  std::unique_ptr<IdleMemoryRelease> idle_release_;
  std::string fallback_title_;  // when the page has no title of its own
  bool kept_hidden_ = false;
  bool maximize_asked_ = false;  // read while kept hidden
  LaunchGate launch_gate_;
  std::unique_ptr<NewWindows> new_windows_;
  // A load asked for in a new window, from the start of its navigation until
  // its first page has settled here, or it fails: its redirects are routed as
  // it goes, and so is its first page moving on to another site.
  struct NewWindowLoad {
    std::string uri;  // where it is, as redirects within the site take it
    bool user_gesture = false;
    bool started = false;    // its load has started
    bool committed = false;  // its first page shows here
  };
  std::optional<NewWindowLoad> new_window_load_;
  guint new_window_settle_ = 0;  // from the load of a new window's first page
};

}  // namespace sorvani::shell::gtk
