#include "shell/gtk/new_windows.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "shell/gtk/browser_features.h"
#include "shell/gtk/display_server.h"
#include "shell/gtk/download_watch.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/webkit_quirks.h"

namespace sorvani::shell::gtk {
namespace {

// More than this many at once is a page opening windows in a loop.
constexpr std::size_t kMostOpen = 16;

// How long a followed page that has loaded may take to move on by script
// (an onload handler, a zero-second refresh) before it counts as where the
// navigation ended.
constexpr guint kSettleMilliseconds = 1000;

// Without a size of its own a pop-up takes this part of the main window, or
// this size when that is not known.
constexpr double kParentShare = 0.75;
constexpr int kDefaultWidth = 800, kDefaultHeight = 600;
constexpr int kSmallest = 100;  // as the engine makes a window.open's size

const char* uri_of(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

bool is_middle_click(WebKitNavigationAction* action) {
  return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
         webkit_navigation_action_get_mouse_button(action) == 2;
}

GdkRectangle work_area(GtkWindow* parent) {
  GdkDisplay* display = parent ? gtk_widget_get_display(GTK_WIDGET(parent)) : gdk_display_get_default();
  GdkRectangle area{0, 0, kDefaultWidth, kDefaultHeight};
  if (!display) return area;
  GdkWindow* gdk = parent ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// Sized as the page asked, or as a part of the main window; kept on the
// screen; where the page asked, or centred on the main window. A Wayland
// compositor places it itself.
void place(GtkWindow* window, GtkWindow* parent, WebKitWebView* view, const AskedWindow& asked) {
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
  const GdkRectangle area = work_area(parent);
  int parent_width = 0, parent_height = 0;
  if (parent && gtk_widget_get_realized(GTK_WIDGET(parent))) gtk_window_get_size(parent, &parent_width, &parent_height);
  int width = parent_width > 0 ? static_cast<int>(parent_width * kParentShare) : kDefaultWidth;
  int height = parent_height > 0 ? static_cast<int>(parent_height * kParentShare) : kDefaultHeight;
  if (asked.size) {
    width = geometry.width;
    height = geometry.height;
  }
  width = std::clamp(width, kSmallest, std::max(kSmallest, area.width));
  height = std::clamp(height, kSmallest, std::max(kSmallest, area.height));
  gtk_window_set_default_size(window, width, height);
  if (asked.position && is_x11_display(gtk_widget_get_display(GTK_WIDGET(window)))) {
    gtk_window_move(window, std::clamp(geometry.x, area.x, area.x + std::max(0, area.width - width)),
                    std::clamp(geometry.y, area.y, area.y + std::max(0, area.height - height)));
  } else {
    gtk_window_set_position(window, parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  }
}

// The page's title, else its address: window lists need a name. (Before
// its first page a pop-up has neither for a moment.) Devices in use follow.
std::string title_of(WebKitWebView* view) {
  const char* title = webkit_web_view_get_title(view);
  const char* uri = webkit_web_view_get_uri(view);
  return title_with_capture_state(view, title && *title ? title : uri && *uri ? uri : " ");
}

}  // namespace

bool is_web_page(WebKitURIResponse* response) {
  const char* type = response ? webkit_uri_response_get_mime_type(response) : nullptr;
  return type && (g_ascii_strcasecmp(type, "text/html") == 0 || g_ascii_strcasecmp(type, "application/xhtml+xml") == 0);
}

struct NewWindows::View {
  enum class Kind { Undecided, Popup, Hidden };

  NewWindows* windows = nullptr;
  WebKitWebView* view = nullptr;    // a reference of ours
  WebKitWebView* opener = nullptr;  // weak: null once it is gone
  bool user_gesture = false;        // the request for it was the user's
  Kind kind = Kind::Undecided;
  bool moved = false;           // its navigation has left its first address, or was routed
  bool following = false;       // its first page loads here, to see where it goes
  bool for_main = false;        // made by follow(): its page may become the main window's
  GtkWidget* window = nullptr;  // a pop-up's, until it is destroyed
  bool packed = false;          // the view went into a pop-up window, which destroys it
  guint settle = 0;             // after a followed page has loaded
  std::vector<std::pair<gpointer, gulong>> handlers;
  bool gone = false;

  template <class Callback>
  void connect(gpointer instance, const char* signal, Callback callback) {
    handlers.emplace_back(instance, g_signal_connect(instance, signal, G_CALLBACK(callback), this));
  }

  // Before the view or its window goes: nothing of ours is called after.
  void cut() {
    for (auto [instance, id] : handlers) g_signal_handler_disconnect(instance, id);
    handlers.clear();
    if (settle) g_source_remove(settle);
    settle = 0;
    if (opener) g_object_remove_weak_pointer(G_OBJECT(opener), reinterpret_cast<gpointer*>(&opener));
    opener = nullptr;
  }

  void release() {
    if (window)
      gtk_widget_destroy(window);
    else if (!packed)
      gtk_widget_destroy(GTK_WIDGET(view));
    window = nullptr;
    g_object_unref(view);
    view = nullptr;
  }
};

NewWindows::NewWindows(NewWindowOwner& owner) : owner_(owner) {}

NewWindows::~NewWindows() {
  if (sweep_) g_source_remove(sweep_);
  for (auto& view : views_) {
    view->cut();
    view->release();
  }
}

NewWindows::View* NewWindows::add(WebKitWebView* related, bool user_gesture, WebKitUserContentManager* content) {
  // By default an empty content manager of its own: the page scripts and the
  // bridge belong to the main window. A page a page opens gets its opener's
  // all the same (webkit_quirks.h, I), where they stand aside by themselves.
  // The context, and being driven by WebDriver, come with the related view.
  auto own_content = take(webkit_user_content_manager_new());
  auto* created = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                               content ? content : own_content.get(), "settings",
                                               webkit_web_view_get_settings(related), nullptr));
  g_object_ref_sink(created);
  auto owned = std::make_unique<View>();
  View& view = *owned;
  view.windows = this;
  view.view = created;
  view.user_gesture = user_gesture;
  view.opener = related;
  g_object_add_weak_pointer(G_OBJECT(related), reinterpret_cast<gpointer*>(&view.opener));
  view.connect(created, "ready-to-show", on_ready);
  view.connect(created, "decide-policy", on_policy);
  view.connect(created, "create", on_create);
  view.connect(created, "close", on_close);
  view.connect(created, "load-changed", on_load_changed);
  view.connect(created, "load-failed", on_load_failed);
  view.connect(created, "notify::title", on_title);
  view.connect(created, "notify::uri", on_title);
  for (const char* signal : kCaptureStateSignals) view.connect(created, signal, on_title);
  view.connect(created, "context-menu", on_context_menu);
  views_.push_back(std::move(owned));
  return &view;
}

GtkWidget* NewWindows::create(WebKitWebView* opener, WebKitNavigationAction* action) {
  const auto open = std::count_if(views_.begin(), views_.end(), [](const auto& view) { return !view->gone; });
  if (static_cast<std::size_t>(open) >= kMostOpen) {
    std::fprintf(stderr, "sorvani: dropped a new window for %s: %zu are open\n", uri_of(action), kMostOpen);
    return nullptr;
  }
  View* view = add(opener, webkit_navigation_action_is_user_gesture(action));
  watch_asked_window(view->view);
  return GTK_WIDGET(view->view);
}

void NewWindows::follow(const std::string& uri, bool user_gesture) {
  WebKitWebView* main = owner_.main_view();
  if (!main) return;
  // The main window's page scripts from the start, for the page to become
  // the main window's as it is.
  View* view = add(main, user_gesture, webkit_web_view_get_user_content_manager(main));
  view->kind = View::Kind::Hidden;
  view->for_main = true;
  webkit_web_view_load_uri(view->view, uri.c_str());
}

void NewWindows::opener_moved_on(WebKitWebView* opener) {
  for (auto& view : views_)
    if (!view->gone && view->kind != View::Kind::Popup && !view->moved && (!view->opener || view->opener == opener))
      discard(*view);
}

// Once the engine has said what the page asked for, at the latest when the
// new window's first navigation is decided.
void NewWindows::decide(View& view) {
  if (view.kind != View::Kind::Undecided) return;
  const AskedWindow asked = asked_window(view.view);
  if (!asked.size && !asked.position && !asked.bars_hidden) {
    view.kind = View::Kind::Hidden;
    return;
  }
  view.kind = View::Kind::Popup;
  // As a browser's pop-up blocker: a page opens windows only on the user's gesture.
  if (!view.user_gesture) {
    std::fprintf(stderr, "sorvani: blocked a pop-up window: no user gesture\n");
    return discard(view);
  }
  show_popup(view);
}

void NewWindows::show_popup(View& view) {
  GtkWindow* parent = owner_.parent_window();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Of the main window: above it, and gone with it.
  if (parent) {
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    if (GdkPixbuf* icon = gtk_window_get_icon(parent)) gtk_window_set_icon(GTK_WINDOW(window), icon);
  }
  gtk_window_set_role(GTK_WINDOW(window), "pop-up");
  gtk_window_set_title(GTK_WINDOW(window), title_of(view.view).c_str());
  place(GTK_WINDOW(window), parent, view.view, asked_window(view.view));
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view.view), TRUE, TRUE, 0);
  attach_browser_features(view.view);
  gtk_container_add(GTK_CONTAINER(window), box);
  view.window = window;
  view.packed = true;
  view.connect(window, "destroy", on_popup_destroyed);
  gtk_widget_show_all(window);
}

// Later, from the main loop: a view is never destroyed inside its own signal.
void NewWindows::discard(View& view) {
  if (view.gone) return;
  view.gone = true;
  view.cut();
  if (!sweep_)
    sweep_ = g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* windows = static_cast<NewWindows*>(data);
          windows->sweep_ = 0;  // this source ends by returning
          guarded("closing new windows", [&] { windows->sweep(); });
          return G_SOURCE_REMOVE;
        },
        this);
}

void NewWindows::sweep() {
  std::vector<std::unique_ptr<View>> gone;
  for (auto& view : views_)
    if (view->gone) gone.push_back(std::move(view));
  std::erase(views_, nullptr);
  for (auto& view : gone) view->release();
}

NewWindowStep NewWindows::step_for(const View& view, const std::string& uri) const {
  return new_window_step(uri, !view.moved, [this](const std::string& address) { return owner_.is_own_site(address); });
}

// Where the navigation ended: it goes there, and the view goes.
void NewWindows::route(View& view, NewWindowStep step, const std::string& uri, bool user_gesture) {
  view.moved = true;
  switch (step) {
    case NewWindowStep::Wait:
    case NewWindowStep::Follow: return;
    case NewWindowStep::MainWindow: owner_.load_from_new_window(uri, user_gesture); break;
    case NewWindowStep::Browser: (void)owner_.leave_for(uri, user_gesture); break;
    case NewWindowStep::Drop: std::fprintf(stderr, "sorvani: dropped a new window for %s\n", uri.c_str()); break;
  }
  discard(view);
}

gboolean NewWindows::popup_policy(View& view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // Its downloads are saved like any other.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return on_decide_policy(view.view, decision, type, nullptr);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  // Navigations stay in the pop-up, whatever their origin; only a middle
  // click asks for another window.
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (!is_middle_click(action)) return FALSE;
  webkit_policy_decision_ignore(decision);
  owner_.route_link(uri_of(action), webkit_navigation_action_is_user_gesture(action));
  return TRUE;
}

// Each step of the navigation is routed before its request is made; only a
// redirector of the site is let through, to see where its page goes.
gboolean NewWindows::hidden_policy(View& view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!view.following || !webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
      return FALSE;
    if (is_web_page(webkit_response_policy_decision_get_response(response_decision))) return FALSE;
    // A file: saved, as from the main window; the download goes on without the view.
    view.following = false;
    view.connect(webkit_web_view_get_context(view.view), "download-started", on_download_started);
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  // A frame of a followed page is not where the page goes. Other navigations
  // of a frame look like the page's own (webkit_quirks.h): a followed page
  // with frames counts as moving on when one of them loads.
  if (is_frame_redirect(action)) return FALSE;
  const std::string uri = uri_of(action);
  const auto step = step_for(view, uri);
  if (step == NewWindowStep::Wait) return FALSE;
  const bool user_gesture = view.user_gesture || webkit_navigation_action_is_user_gesture(action);
  if (step == NewWindowStep::Follow && view.for_main) {
    view.moved = true;
    view.following = true;
    return FALSE;
  }
  if (step == NewWindowStep::Follow) {
    // A window a page opened is a page's window to the engine: its pages get
    // no page scripts or bridge, ever (main_window_only.js). Its address is
    // followed in a view of the program's own instead, before any request.
    webkit_policy_decision_ignore(decision);
    view.moved = true;
    discard(view);
    follow(uri, user_gesture);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  route(view, step, uri, user_gesture);
  return TRUE;
}

// The view's file has become a download, which goes on without the view.
void NewWindows::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* view = static_cast<View*>(data);
  if (webkit_download_get_web_view(download) != view->view) return;
  guarded("a new window's download", [&] { view->windows->discard(*view); });
}

void NewWindows::on_ready(WebKitWebView*, gpointer data) {
  auto* view = static_cast<View*>(data);
  guarded("a new window", [&] { view->windows->decide(*view); });
}

gboolean NewWindows::on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer data) {
  auto* view = static_cast<View*>(data);
  return guarded(
      "a new window's navigation",
      [&]() -> gboolean {
        NewWindows& windows = *view->windows;
        windows.decide(*view);
        if (view->gone) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        return view->kind == View::Kind::Popup ? windows.popup_policy(*view, decision, type)
                                               : windows.hidden_policy(*view, decision, type);
      },
      gboolean(FALSE));
}

GtkWidget* NewWindows::on_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) {
  auto* view = static_cast<View*>(data);
  return guarded(
      "a new window's new window", [&] { return view->windows->create(opener, action); },
      static_cast<GtkWidget*>(nullptr));
}

// The page's window.close(), or its opener's.
void NewWindows::on_close(WebKitWebView*, gpointer data) {
  auto* view = static_cast<View*>(data);
  guarded("a closed new window", [&] { view->windows->discard(*view); });
}

void NewWindows::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* view = static_cast<View*>(data);
  if (event != WEBKIT_LOAD_FINISHED || !view->following || view->settle) return;
  view->settle = g_timeout_add(kSettleMilliseconds, on_settled, view);
}

// A followed page that stayed on the site is where the navigation ended: it
// becomes the main window's page, not asked for again.
gboolean NewWindows::on_settled(gpointer data) {
  auto* view = static_cast<View*>(data);
  view->settle = 0;  // this source ends by returning
  guarded("a followed page", [&] {
    const std::string uri = webkit_web_view_get_uri(view->view) ? webkit_web_view_get_uri(view->view) : "";
    view->following = false;
    NewWindows& windows = *view->windows;
    const auto step = windows.step_for(*view, uri);
    if (step != NewWindowStep::MainWindow) return windows.route(*view, step, uri, view->user_gesture);
    view->moved = true;
    view->packed = true;  // the main window's now, which destroys it
    windows.discard(*view);
    windows.owner_.take_view(view->view);
  });
  return G_SOURCE_REMOVE;
}

gboolean NewWindows::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* view = static_cast<View*>(data);
  // Its own routing and downloads stop loads too; anything else ends a followed page.
  if (!view->following || (error && error->domain == WEBKIT_POLICY_ERROR)) return FALSE;
  guarded("a followed page", [&] {
    std::fprintf(stderr, "sorvani: a new window's page failed to load: %s: %s\n", uri ? uri : "",
                 error ? error->message : "unknown error");
    view->windows->discard(*view);
  });
  return TRUE;
}

void NewWindows::on_title(WebKitWebView* web_view, GParamSpec*, gpointer data) {
  auto* view = static_cast<View*>(data);
  guarded("a pop-up's title", [&] {
    if (view->window) gtk_window_set_title(GTK_WINDOW(view->window), title_of(web_view).c_str());
  });
}

gboolean NewWindows::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                     gpointer data) {
  auto* view = static_cast<View*>(data);
  guarded("a pop-up's context menu", [&] { view->windows->owner_.offer_link_menu(menu, hit); });
  return FALSE;
}

// Its close button; or the main window went, and it with it.
void NewWindows::on_popup_destroyed(GtkWidget*, gpointer data) {
  auto* view = static_cast<View*>(data);
  view->window = nullptr;
  guarded("a closed pop-up", [&] { view->windows->discard(*view); });
}

}  // namespace sorvani::shell::gtk
