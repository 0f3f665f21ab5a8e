#include "shell/gtk/web_window.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "shell/call_router.h"
#include "shell/gtk/browser_features.h"
#include "shell/gtk/display_server.h"
#include "shell/gtk/download_watch.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/request_context.h"
#include "shell/gtk/webkit_quirks.h"
#include "shell/new_window_route.h"
#include "util/origin.h"
#include "util/translation.h"

namespace sorvani::shell {
extern const std::string_view main_window_only_js;
}  // namespace sorvani::shell

namespace sorvani::shell::gtk {
namespace {

// How long a new window's first page that has loaded here may take to move on
// by script (an onload handler, a zero-second refresh) before it counts as
// where the navigation ended.
constexpr guint kSettleMilliseconds = 1000;

Monitor to_monitor(GdkMonitor* monitor) {
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return Monitor{r.x * scale, r.y * scale, static_cast<std::uint32_t>(r.width * scale),
                 static_cast<std::uint32_t>(r.height * scale), static_cast<double>(scale)};
}

// GDK's own record, not GTK's: GDK takes a compositor's new state and size
// together, while GTK learns of the state only when its event is dispatched,
// so a close request queued before the change would read the new size with
// the old state.
GdkWindowState window_state(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

void set_icon(GtkWindow* window, std::string_view png) {
  if (png.empty()) return;
  auto loader = take(gdk_pixbuf_loader_new());
  if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_icon(window, pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader.get(), nullptr);
  }
}

// A user script that runs in the main window's pages only (webkit_quirks.h, I):
// the script as a block behind the test. Its top-level declarations stay its
// own, as they were; functions it declares still reach the page's global scope.
std::string main_window_only(std::string_view source) {
  return "if (" + std::string(main_window_only_js) + ") {\n" + std::string(source) + "\n}\n";
}

}  // namespace

WebWindow::WebWindow(WindowHost& host, std::string label) : host_(host), label_(std::move(label)) {}

WebWindow::~WebWindow() {
  disconnect_all();
  end_new_window_load();
}

template <class Callback>
void WebWindow::connect(gpointer instance, const char* signal, Callback callback) {
  handlers_.emplace_back(instance, g_signal_connect(instance, signal, G_CALLBACK(callback), this));
}

void WebWindow::disconnect_all() {
  for (auto [instance, id] : handlers_) g_signal_handler_disconnect(instance, id);
  handlers_.clear();
  for (auto [instance, id] : view_handlers_) g_signal_handler_disconnect(instance, id);
  view_handlers_.clear();
}

Status WebWindow::create(const WindowOptions& options, WebKitWebContext* context, bool automation) {
  GError* raw_error = nullptr;
  GCharPtr start(g_uri_resolve_relative((std::string(kBundleOrigin) + "/").c_str(), options.start_location.c_str(),
                                        G_URI_FLAGS_NONE, &raw_error));
  if (!start) {
    GErrorPtr error(raw_error);
    return make_error("invalid start location \"" + options.start_location + "\": " + error->message);
  }

  using ScriptPtr = Handle<WebKitUserScript, webkit_user_script_unref>;
  auto content_manager = take(webkit_user_content_manager_new());
  WebKitUserContentManager* content = content_manager.get();
  for (const auto& source : options.init_scripts) {
    ScriptPtr script(webkit_user_script_new(main_window_only(source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
  }
  auto owned_settings = take(webkit_settings_new());
  WebKitSettings* settings = owned_settings.get();
  if (!options.user_agent.empty()) webkit_settings_set_user_agent(settings, options.user_agent.c_str());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (host_.context().accept_invalid_certificates)
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  configure_browser_settings(settings, host_.context().mock_capture_devices);
  apply_drawing_path(settings);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "settings", settings, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                       nullptr));
  new_windows_ = std::make_unique<NewWindows>(static_cast<NewWindowOwner&>(*this));
  serve_view();
  // The web process starts with the first load: before the window is built,
  // so that the two overlap.
  webkit_web_view_load_uri(view_, start.get());

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Window lists need a name: the page's title, else this one.
  fallback_title_ = options.title.empty() ? host_.context().product_name : options.title;
  gtk_window_set_title(GTK_WINDOW(window_), fallback_title_.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window_), options.resizable);
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(std::lround(options.width)),
                              static_cast<int>(std::lround(options.height)));
  gtk_window_set_role(GTK_WINDOW(window_), label_.c_str());
  set_icon(GTK_WINDOW(window_), host_.context().default_window_icon_png);
  // The overlay title bar is a macOS style; on Linux the standard one is always used.

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  attach_browser_features(view_);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  gtk_widget_show_all(box_);

  connect(window_, "delete-event", on_delete);
  connect(window_, "configure-event", on_configure);
  connect(window_, "destroy", on_destroy);

  if (options.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
  return ok_status();
}

// What the window does for the page its view shows.
void WebWindow::serve_view() {
  view_handlers_.clear();
  const auto connect_view = [this](const char* signal, auto callback) {
    view_handlers_.emplace_back(view_, g_signal_connect(view_, signal, G_CALLBACK(callback), this));
  };
  connect_view("create", on_create);
  connect_view("decide-policy", on_policy);
  connect_view("load-changed", on_load_changed);
  connect_view("context-menu", on_context_menu);
  connect_view("load-failed", on_load_failed);
  connect_view("load-failed-with-tls-errors", on_tls_failed);
  connect_view("notify::title", on_title);
  for (const char* signal : kCaptureStateSignals) connect_view(signal, on_title);
  connect_view("event", on_view_event);
  offline_ = std::make_unique<OfflineRecovery>(view_);
  if (may_release_idle_memory())
    idle_release_ = std::make_unique<IdleMemoryRelease>(view_, host_.context().idle_memory_release_delay);
}

// A redirector's page, followed in a hidden view, that stayed on the site:
// it becomes this window's page as it is, without being asked for again. The
// view that showed the page before goes, with its history: the page came as
// a new window's, which has none either.
void WebWindow::take_view(WebKitWebView* view) {
  if (!view_ || !box_) return;
  end_new_window_load();
  for (auto [instance, id] : view_handlers_) g_signal_handler_disconnect(instance, id);
  view_handlers_.clear();
  offline_.reset();
  idle_release_.reset();
  gtk_widget_destroy(GTK_WIDGET(view_));
  view_ = view;
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  attach_browser_features(view_);
  serve_view();
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  const char* uri = webkit_web_view_get_uri(view_);
  const auto found = zoom_by_origin_.find(origin_of(uri ? uri : ""));
  webkit_web_view_set_zoom_level(view_, found == zoom_by_origin_.end() ? 1.0 : found->second);
  on_title(view_, nullptr, this);
  host_.view_replaced(shared_from_this());
}

void WebWindow::attach_menu_bar(GtkWidget* menu_bar) {
  gtk_box_pack_start(GTK_BOX(box_), menu_bar, FALSE, FALSE, 0);
  gtk_widget_show_all(menu_bar);
  // The web view keeps its configured size; the bar is added above it.
  int natural = 0;
  gtk_widget_get_preferred_height(menu_bar, nullptr, &natural);
  int width = 0, height = 0;
  gtk_window_get_default_size(gtk_window(), &width, &height);
  chrome_height_ = natural;
  gtk_window_set_default_size(gtk_window(), width, height + chrome_height_);
}

void WebWindow::load(const std::string& uri) {
  if (view_) webkit_web_view_load_uri(view_, uri.c_str());
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // Cancelled closes keep the window; otherwise GTK destroys it.
  return guarded(
      "a close request", [&] { return window->host_.close_requested(window->shared_from_this()) ? TRUE : FALSE; },
      gboolean(TRUE));
}

// The window manager reports each move here, while the window is shown. A
// minimized window's frame may still be sliding towards its icon, so its
// place is the one it last had on the screen (see outer_position). A Wayland
// compositor reports sizes only.
gboolean WebWindow::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk && !(gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) && gtk_widget_get_mapped(widget) &&
      is_x11_display(gtk_widget_get_display(widget))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    window->shown_place_ = GdkPoint{frame.x, frame.y};
  }
  return FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->disconnect_all();
  window->new_windows_.reset();
  window->end_new_window_load();
  window->offline_.reset();
  window->idle_release_.reset();
  window->window_ = nullptr;
  window->view_ = nullptr;
  guarded("a closed window", [&] { window->host_.window_destroyed(window); });
}

// A new window the page asks for: a pop-up window, or a hidden view that
// routes where the request goes (new_windows.h).
GtkWidget* WebWindow::on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  return guarded(
      "a new-window request",
      [&] { return window->new_windows_ ? window->new_windows_->create(view, action) : nullptr; },
      static_cast<GtkWidget*>(nullptr));
}

void WebWindow::route_link(const std::string& uri, bool user_gesture) {
  switch (new_window_step(uri, true, [this](const std::string& address) { return host_.is_own_site(address); })) {
    case NewWindowStep::Wait: return;  // nothing is sent anywhere for an empty address
    case NewWindowStep::Follow:
      if (new_windows_) new_windows_->follow(uri, user_gesture);
      return;
    case NewWindowStep::MainWindow: return load_from_new_window(uri, user_gesture);
    case NewWindowStep::Browser:
    case NewWindowStep::Drop: (void)leave_for(uri, user_gesture); return;
  }
}

// Shown here, unless it ends on another site: a redirect on its way, or its
// first page moving on by itself before it has settled. Then the system
// browser gets that address and this window goes back to its page, which the
// engine kept as it was (webkit_quirks.h, J). A move within the page, which
// has no redirects, starts no load to watch.
void WebWindow::load_from_new_window(const std::string& uri, bool user_gesture) {
  if (!view_) return;
  const char* shown = webkit_web_view_get_uri(view_);
  const auto without_fragment = [](std::string_view address) { return address.substr(0, address.find('#')); };
  const bool within_page =
      uri.find('#') != std::string::npos && shown && without_fragment(uri) == without_fragment(shown);
  end_new_window_load();
  if (!within_page) new_window_load_ = NewWindowLoad{uri, user_gesture};
  load(uri);
}

void WebWindow::end_new_window_load() {
  if (new_window_settle_) g_source_remove(new_window_settle_);
  new_window_settle_ = 0;
  new_window_load_.reset();
}

// The first page went to another site: the system browser gets where, and
// this window shows the page it showed before.
void WebWindow::new_window_page_left(const std::string& uri) {
  const bool user_gesture = new_window_load_->user_gesture;
  end_new_window_load();
  (void)leave_for(uri, user_gesture);
  if (view_ && webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
}

gboolean WebWindow::on_new_window_page_settled(gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->new_window_settle_ = 0;  // this source ends by returning
  window->new_window_load_.reset();
  return G_SOURCE_REMOVE;
}

// Another site goes to the system browser, but only on the user's own gesture
// and a few times a second at most: a frame of some other site must not be
// able to launch the browser by script. The page bridge's open call is the
// way for the site's own scripts.
bool WebWindow::leave_for(const std::string& uri, bool user_gesture) {
  if (!user_gesture) {
    std::fprintf(stderr, "sorvani: dropped a new window for %s: no user gesture\n", uri.c_str());
    return false;
  }
  if (!launch_gate_.allow(LaunchGate::Clock::now())) {
    std::fprintf(stderr, "sorvani: dropped a new window for %s: too many at once\n", uri.c_str());
    return false;
  }
  return static_cast<bool>(host_.open_in_browser(uri));
}

namespace {

struct LinkTarget {
  std::weak_ptr<WebWindow> window;
  std::string uri;
};

}  // namespace

// The engine's own "Open Link in New Window" asks for a new window without a
// user gesture; ours routes the link as the user's own request.
void WebWindow::offer_link_menu(WebKitContextMenu* menu, WebKitHitTestResult* hit) {
  const char* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  if (!link) return;
  guint position = 0;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next, ++position) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    if (webkit_context_menu_item_get_stock_action(entry) != WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW)
      continue;
    auto action = take(g_simple_action_new("open-link-in-new-window", nullptr));
    g_signal_connect_data(
        action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
          auto* target = static_cast<LinkTarget*>(data);
          guarded("Open Link in New Window", [&] {
            if (auto owner = target->window.lock()) owner->route_link(target->uri, true);
          });
        }),
        new LinkTarget{weak_from_this(), link}, [](gpointer data, GClosure*) { delete static_cast<LinkTarget*>(data); },
        GConnectFlags(0));
    webkit_context_menu_remove(menu, entry);
    webkit_context_menu_insert(
        menu,
        webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), tr("Open Link in New _Window"), nullptr),
        static_cast<gint>(position));
    break;
  }
}

gboolean WebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  guarded("a context menu", [&] { window->offer_link_menu(menu, hit); });
  return FALSE;
}

gboolean WebWindow::on_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // The offline page is the program's to show: no page navigates to it.
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    WebKitURIRequest* asked = webkit_navigation_action_get_request(
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    if (asked && window->offline_ && !window->offline_->may_load(webkit_uri_request_get_uri(asked))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  if (window->new_window_load_) {
    const gboolean decided = guarded(
        "a new window's load",
        [&] {
          return window->new_window_load_->committed ? window->new_window_page_policy(decision, type)
                                                     : window->new_window_load_policy(decision, type);
        },
        gboolean(FALSE));
    if (decided) return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return on_decide_policy(view, decision, type, self);
  // A middle click asks for a new window even where the engine would navigate
  // in place.
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
      webkit_navigation_action_get_mouse_button(action) != 2)
    return FALSE;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return guarded(
      "a middle click",
      [&]() -> gboolean {
        if (!uri) return FALSE;
        webkit_policy_decision_ignore(decision);
        window->route_link(uri, webkit_navigation_action_is_user_gesture(action));
        return TRUE;
      },
      gboolean(FALSE));
}

// The steps of a load asked for in a new window: a redirect to another site
// is not followed here but handed to the system browser, before its request
// is made; a response that is no web page is saved, and this window keeps
// its page.
gboolean WebWindow::new_window_load_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision) ||
        is_web_page(webkit_response_policy_decision_get_response(response_decision)))
      return FALSE;
    end_new_window_load();
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!webkit_navigation_action_is_redirect(action)) {
    // The user went elsewhere (possibly in a frame: then this load is no
    // longer watched, which leaves it as any other).
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_OTHER &&
        !(uri && new_window_load_->uri == uri && !new_window_load_->started))
      end_new_window_load();
    return FALSE;
  }
  if (is_frame_redirect(action) || !uri) return FALSE;
  if (host_.is_own_site(uri)) {
    new_window_load_->uri = uri;
    return FALSE;
  }
  const bool user_gesture = new_window_load_->user_gesture;
  end_new_window_load();
  webkit_policy_decision_ignore(decision);
  (void)leave_for(uri, user_gesture);
  return TRUE;
}

// The first page of a load asked for in a new window, until it settles: its
// moving on by itself (a script, a refresh) to another site is the
// navigation's end. Which frame a navigation is for is not known before its
// answer (webkit_quirks.h, E), so that move is stopped at the page's answer,
// after the other site's request (a redirector's page, whose address names
// where it goes, is followed in a view of its own instead: NewWindows). The
// user's own navigations end the watch.
gboolean WebWindow::new_window_page_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision) || !uri ||
        host_.is_own_site(uri))
      return FALSE;
    webkit_policy_decision_ignore(decision);
    new_window_page_left(uri);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_OTHER) {
    end_new_window_load();
    return FALSE;
  }
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // Anything else waits for its answer.
  if (!webkit_navigation_action_is_redirect(action) || is_frame_redirect(action) || !uri || host_.is_own_site(uri))
    return FALSE;
  webkit_policy_decision_ignore(decision);
  new_window_page_left(uri);
  return TRUE;
}

// The engine's zoom belongs to the view, not the page: each new page gets the
// level its origin was last given here, until its own script says otherwise.
void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // The first load to start after one was asked for in a new window is that
  // one; a second replaces it.
  if (event == WEBKIT_LOAD_STARTED && window->new_window_load_ && !window->new_window_load_->committed) {
    if (window->new_window_load_->started) window->end_new_window_load();
    if (window->new_window_load_) window->new_window_load_->started = true;
  }
  // Its first page has loaded: a moment to move on by itself.
  if (event == WEBKIT_LOAD_FINISHED && window->new_window_load_ && window->new_window_load_->committed &&
      !window->new_window_settle_)
    window->new_window_settle_ = g_timeout_add(kSettleMilliseconds, on_new_window_page_settled, window);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  guarded("a new page", [&] {
    // Its first page, watched until it settles; a page after it is where it went.
    if (window->new_window_load_ && !window->new_window_load_->committed)
      window->new_window_load_->committed = true;
    else
      window->end_new_window_load();
    if (window->new_windows_) window->new_windows_->opener_moved_on(view);
    if (window->offline_) window->offline_->committed(uri);
    if (window->idle_release_) window->idle_release_->activity();
    const auto found = window->zoom_by_origin_.find(origin_of(uri ? uri : ""));
    webkit_web_view_set_zoom_level(view, found == window->zoom_by_origin_.end() ? 1.0 : found->second);
  });
}

gboolean WebWindow::on_view_event(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->idle_release_ && is_user_input(event)) window->idle_release_->activity();
  return FALSE;
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->new_window_load_ && uri && window->new_window_load_->uri == uri) window->end_new_window_load();
  return guarded(
      "a failed load", [&] { return window->offline_ && window->offline_->load_failed(uri, error) ? TRUE : FALSE; },
      gboolean(FALSE));
}

// There is no way to go on anyway: the program's page says why, nothing more.
gboolean WebWindow::on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  return guarded(
      "a certificate failure", [&] { return window->offline_ && window->offline_->tls_failed(uri) ? TRUE : FALSE; },
      gboolean(FALSE));
}

void WebWindow::on_title(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (!window->window_) return;
  const char* title = webkit_web_view_get_title(view);
  guarded("a new title", [&] {
    const std::string shown = title_with_capture_state(view, title && *title ? title : window->fallback_title_);
    gtk_window_set_title(GTK_WINDOW(window->window_), shown.c_str());
  });
}

namespace {

void free_cookies(GList* cookies) { g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free)); }

// One session being put together: the cookies (the site's own addresses
// only), then the proxies, then `done`.
struct SessionQuery {
  std::string uri;
  std::function<void(PageSession)> done;
  PageSession session;
};

void add_proxies(std::unique_ptr<SessionQuery> query) {
  const std::string uri = query->uri;
  lookup_proxies(uri, [query = std::shared_ptr<SessionQuery>(std::move(query))](std::vector<std::string> proxies) {
    query->session.proxies = std::move(proxies);
    guarded("the page's session", [&] { query->done(std::move(query->session)); });
  });
}

void on_cookies(GObject* manager, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SessionQuery> query(static_cast<SessionQuery*>(data));
  GError* raw = nullptr;
  Handle<GList, free_cookies> cookies(
      webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, &raw));
  GErrorPtr error(raw);
  guarded("the page's cookies", [&] {
    for (GList* item = cookies.get(); item; item = item->next) {
      auto* cookie = static_cast<SoupCookie*>(item->data);
      Cookie copy;
      copy.name = soup_cookie_get_name(cookie);
      copy.value = soup_cookie_get_value(cookie);
      copy.domain = soup_cookie_get_domain(cookie);
      copy.path = soup_cookie_get_path(cookie);
      copy.secure = soup_cookie_get_secure(cookie);
      copy.http_only = soup_cookie_get_http_only(cookie);
      if (GDateTime* expires = soup_cookie_get_expires(cookie)) copy.expires = g_date_time_to_unix(expires);
      query->session.cookies.push_back(std::move(copy));
    }
    if (error) std::fprintf(stderr, "sorvani: cannot read the page's cookies: %s\n", error->message);
  });
  add_proxies(std::move(query));
}

}  // namespace

void WebWindow::session_for(std::string uri, std::function<void(PageSession)> done) {
  auto shared_done = std::make_shared<std::function<void(PageSession)>>(std::move(done));
  auto ask = [weak = weak_from_this(), uri = std::move(uri), shared_done] {
    auto self = weak.lock();
    if (!self || !self->view_) return (*shared_done)(PageSession{});
    auto query = std::make_unique<SessionQuery>();
    query->uri = uri;
    query->done = std::move(*shared_done);
    if (const char* page = webkit_web_view_get_uri(self->view_)) query->session.referrer = page;
    if (const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(self->view_)))
      query->session.user_agent = agent;
    query->session.accept_language = user_accept_language();
    if (!self->host_.is_own_site(uri)) return add_proxies(std::move(query));
    WebKitWebsiteDataManager* data =
        webkit_web_context_get_website_data_manager(webkit_web_view_get_context(self->view_));
    webkit_cookie_manager_get_cookies(webkit_website_data_manager_get_cookie_manager(data), uri.c_str(), nullptr,
                                      on_cookies, query.release());
  };
  if (!run_on_main(std::move(ask))) (*shared_done)(PageSession{});  // the application is on its way out
}

int WebWindow::scale() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1; }

template <class T, class F>
Result<T> WebWindow::query(F f) {
  std::weak_ptr<WebWindow> weak = weak_from_this();
  return call_on_main<T>([weak, f]() -> Result<T> {
    auto self = weak.lock();
    if (!self || !self->window_) return make_error("the window is gone");
    return f(*self);
  });
}

template <class F>
Status WebWindow::act(F f) {
  std::weak_ptr<WebWindow> weak = weak_from_this();
  return act_on_main([weak, f]() -> Status {
    auto self = weak.lock();
    if (!self || !self->window_) return make_error("the window is gone");
    f(*self);
    return ok_status();
  });
}

Status WebWindow::show() {
  return act([](WebWindow& w) {
    if (!w.kept_hidden_) gtk_widget_show(w.window_);
  });
}

void WebWindow::reveal(bool minimized) {
  if (!kept_hidden_ || !window_) return;
  kept_hidden_ = false;
  if (minimized) gtk_window_iconify(gtk_window());
  gtk_widget_show(window_);
}
Status WebWindow::minimize() {
  return act([](WebWindow& w) { gtk_window_iconify(w.gtk_window()); });
}
Status WebWindow::maximize() {
  return act([](WebWindow& w) {
    w.maximize_asked_ = true;
    gtk_window_maximize(w.gtk_window());
  });
}
Status WebWindow::set_fullscreen(bool on) {
  return act([on](WebWindow& w) {
    if (on)
      gtk_window_fullscreen(w.gtk_window());
    else
      gtk_window_unfullscreen(w.gtk_window());
  });
}
Status WebWindow::set_decorations(bool on) {
  return act([on](WebWindow& w) { gtk_window_set_decorated(w.gtk_window(), on); });
}
Status WebWindow::set_focus() {
  return act([](WebWindow& w) {
    if (!w.kept_hidden_) gtk_window_present(w.gtk_window());
  });
}
Status WebWindow::set_inner_size(double logical_width, double logical_height) {
  return act([logical_width, logical_height](WebWindow& w) {
    const int width = std::max(1, static_cast<int>(std::lround(logical_width)));
    const int height = std::max(1, static_cast<int>(std::lround(logical_height)));
    gtk_window_set_default_size(w.gtk_window(), width, height + w.chrome_height_);
    gtk_window_resize(w.gtk_window(), width, height + w.chrome_height_);
  });
}
Status WebWindow::set_outer_position(PhysicalPosition position) {
  return act([position](WebWindow& w) {
    if (!is_x11_display(gtk_widget_get_display(w.window_))) return;
    const int s = w.scale();
    gtk_window_move(w.gtk_window(), position.x / s, position.y / s);
  });
}
Status WebWindow::start_dragging() {
  return act([](WebWindow& w) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w.window_));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w.gtk_window(), 1, x, y, GDK_CURRENT_TIME);
  });
}
Status WebWindow::set_zoom(double level) {
  return act([level](WebWindow& w) {
    const char* uri = webkit_web_view_get_uri(w.view_);
    w.zoom_by_origin_[origin_of(uri ? uri : "")] = level;
    webkit_web_view_set_zoom_level(w.view_, level);
  });
}
Status WebWindow::eval(std::string script) {
  return act([script = std::move(script)](WebWindow& w) {
    webkit_web_view_evaluate_javascript(w.view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

Result<PhysicalSize> WebWindow::inner_size() {
  return query<PhysicalSize>([](WebWindow& w) -> Result<PhysicalSize> {
    int width = 0, height = 0;
    gtk_window_get_size(w.gtk_window(), &width, &height);
    height -= w.chrome_height_;
    const int s = w.scale();
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * s)),
                        static_cast<std::uint32_t>(std::max(0, height * s))};
  });
}

Result<std::optional<PhysicalPosition>> WebWindow::outer_position() {
  using Place = std::optional<PhysicalPosition>;
  return query<Place>([](WebWindow& w) -> Result<Place> {
    // Elsewhere GTK answers 0, 0 for every window.
    if (!is_x11_display(gtk_widget_get_display(w.window_))) return Place{};
    const int s = w.scale();
    const bool minimized = (window_state(w.window_) & GDK_WINDOW_STATE_ICONIFIED) || !gtk_widget_get_mapped(w.window_);
    if (minimized && w.shown_place_) return Place{PhysicalPosition{w.shown_place_->x * s, w.shown_place_->y * s}};
    if (GdkWindow* gdk = gtk_widget_get_window(w.window_)) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      return Place{PhysicalPosition{frame.x * s, frame.y * s}};
    }
    int x = 0, y = 0;
    gtk_window_get_position(w.gtk_window(), &x, &y);
    return Place{PhysicalPosition{x * s, y * s}};
  });
}

Result<bool> WebWindow::is_maximized() {
  // GTK knows a window's state only once it is mapped: for a window kept
  // hidden what was asked of it stands, or a quit from the tray would save
  // a maximized window as not maximized.
  return query<bool>([](WebWindow& w) -> Result<bool> {
    return w.kept_hidden_ ? w.maximize_asked_ : (window_state(w.window_) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  });
}
Result<bool> WebWindow::is_visible() {
  return query<bool>([](WebWindow& w) -> Result<bool> { return gtk_widget_get_visible(w.window_) != FALSE; });
}
Result<bool> WebWindow::is_decorated() {
  return query<bool>([](WebWindow& w) -> Result<bool> { return gtk_window_get_decorated(w.gtk_window()) != FALSE; });
}
Result<bool> WebWindow::is_fullscreen() {
  return query<bool>(
      [](WebWindow& w) -> Result<bool> { return (window_state(w.window_) & GDK_WINDOW_STATE_FULLSCREEN) != 0; });
}

Result<std::optional<Monitor>> WebWindow::current_monitor() {
  return query<std::optional<Monitor>>([](WebWindow& w) -> Result<std::optional<Monitor>> {
    GdkDisplay* display = gtk_widget_get_display(w.window_);
    GdkWindow* gdk = gtk_widget_get_window(w.window_);
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
    if (!monitor && is_x11_display(display)) {
      int x = 0, y = 0;
      gtk_window_get_position(w.gtk_window(), &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    // A Wayland compositor has not said yet where a window not shown goes.
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) return std::optional<Monitor>{};
    return std::optional<Monitor>{to_monitor(monitor)};
  });
}

Result<std::vector<Monitor>> WebWindow::available_monitors() {
  return query<std::vector<Monitor>>([](WebWindow& w) -> Result<std::vector<Monitor>> {
    GdkDisplay* display = gtk_widget_get_display(w.window_);
    std::vector<Monitor> monitors;
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i)
      if (GdkMonitor* m = gdk_display_get_monitor(display, i)) monitors.push_back(to_monitor(m));
    return monitors;
  });
}

}  // namespace sorvani::shell::gtk
