#include "shell/gtk/new_windows.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "shell/gtk/browser_features.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/web_downloads.h"
#include "shell/gtk/webkit_quirks.h"

namespace sorvani::shell::gtk {
namespace {

// More than this many at once is a page opening windows in a loop.
constexpr std::size_t kMostOpen = 16;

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
// screen; where the page asked, or centred on the main window.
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
  if (asked.position) {
    gtk_window_move(window, std::clamp(geometry.x, area.x, area.x + std::max(0, area.width - width)),
                    std::clamp(geometry.y, area.y, area.y + std::max(0, area.height - height)));
  } else {
    gtk_window_set_position(window, parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  }
}

// The page's title, else its address: window lists need a name. (Before
// its first page a pop-up has neither for a moment.)
const char* title_of(WebKitWebView* view) {
  const char* title = webkit_web_view_get_title(view);
  if (title && *title) return title;
  const char* uri = webkit_web_view_get_uri(view);
  return uri && *uri ? uri : " ";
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
  bool moved = false;           // its navigation was routed
  GtkWidget* window = nullptr;  // a pop-up's, until it is destroyed
  bool packed = false;          // the view went into a pop-up window, which destroys it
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

NewWindows::View* NewWindows::add(WebKitWebView* related, bool user_gesture) {
  // An empty content manager of its own: the page scripts and the bridge
  // belong to the main window. A page a page opens gets its opener's all the
  // same (webkit_quirks.h, 7), where they stand aside by themselves. The
  // context, and being driven by WebDriver, come with the related view.
  auto content = take(webkit_user_content_manager_new());
  auto* created =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content.get(),
                                   "settings", webkit_web_view_get_settings(related), nullptr));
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
  view.connect(created, "notify::title", on_title);
  view.connect(created, "notify::uri", on_title);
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
  gtk_window_set_title(GTK_WINDOW(window), title_of(view.view));
  place(GTK_WINDOW(window), parent, view.view, asked_window(view.view));
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view.view), TRUE, TRUE, 0);
  attach_browser_features(view.view, GTK_BOX(box));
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

NewWindowStep NewWindows::step_for(const std::string& uri) const {
  return new_window_step(uri, [this](const std::string& address) { return owner_.is_own_site(address); });
}

// Where the navigation ended: it goes there, and the view goes.
void NewWindows::route(View& view, NewWindowStep step, const std::string& uri, bool user_gesture) {
  view.moved = true;
  switch (step) {
    case NewWindowStep::Wait: return;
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

// Its first navigation is routed before its request is made: a hidden view
// loads nothing.
gboolean NewWindows::hidden_policy(View& view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = uri_of(action);
  const auto step = step_for(uri);
  if (step == NewWindowStep::Wait) return FALSE;
  webkit_policy_decision_ignore(decision);
  route(view, step, uri, view.user_gesture || webkit_navigation_action_is_user_gesture(action));
  return TRUE;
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

void NewWindows::on_title(WebKitWebView* web_view, GParamSpec*, gpointer data) {
  auto* view = static_cast<View*>(data);
  if (view->window) gtk_window_set_title(GTK_WINDOW(view->window), title_of(web_view));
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
