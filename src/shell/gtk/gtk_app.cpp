#include "shell/gtk/gtk_app.h"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <thread>

#include "shell/builtin_calls.h"
#include "shell/early_hand_over.h"
#include "shell/gtk/browser_features.h"
#include "shell/gtk/color_scheme.h"
#include "shell/gtk/first_load.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/menu_bar.h"
#include "shell/gtk/page_calls.h"
#include "shell/gtk/startup_trace.h"
#include "shell/gtk/system_browser.h"
#include "shell/gtk/web_context.h"
#include "shell/gtk/webkit_quirks.h"
#include "shell/launch_flags.h"
#include "util/origin.h"
#include "util/translation.h"

namespace sorvani::shell::gtk {
namespace {

std::size_t pool_size() { return std::max(2u, std::thread::hardware_concurrency()); }

gboolean on_quit_signal(gpointer app) {
  guarded("a quit signal", [&] { static_cast<GtkApp*>(app)->quit(); });
  return G_SOURCE_CONTINUE;
}

gboolean absorb_signal(gpointer) { return G_SOURCE_CONTINUE; }

gboolean on_quit_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer app) {
  guarded("Control+Q", [&] { static_cast<GtkApp*>(app)->quit(); });
  return TRUE;
}

}  // namespace

GtkApp::GtkApp(AppDefinition definition, const HostContext& context)
    : definition_(std::move(definition)),
      context_(context),
      pool_(pool_size()),
      router_(context.remote_origins),
      automation_(has_flag(definition_.arguments, kAutomationFlag)),
      start_hidden_(has_flag(definition_.arguments, kHiddenFlag)),
      instance_(context.identifier, automation_, [this] { launched_again(); }) {
  add_builtin_calls(
      router_, [this](const std::string& uri) { return open_in_browser(uri); },
      [this](std::uint32_t count) { unread_.page_count(count); });
}

GtkApp::~GtkApp() = default;

void GtkApp::prepare_web_context() {
  WebContextHooks hooks{{[this, handler = definition_.download_handler](const WebDownload& download) {
                           return handler ? handler(*this, download) : nullptr;
                         },
                         [this](WebKitWebView* view) -> std::shared_ptr<Window> { return window_for_view(view); }},
                        notifier_,
                        [this](const std::string& origin) {
                          return (origin.starts_with("https://") || origin.starts_with("http://")) &&
                                 router_.origin_may_call(origin);
                        },
                        [this] { present_windows(); },
                        nullptr};
  if (automation_)
    hooks.automation_view = [this]() -> WebKitWebView* {
      auto first = first_window();
      return first ? first->web_view() : nullptr;
    };
  web_context_ = make_web_context(context_, std::move(hooks));
}

// A launch always ends with a window. One that comes while this instance
// quits finds the name given up already and starts an instance of its own;
// one whose hand-over was on its way when the name went gets one from here.
void GtkApp::launched_again() {
  if (quitting_) return SingleInstance::start_new_instance();
  present_windows();
}

void GtkApp::present_windows() {
  if (auto first = first_window()) first->reveal(false);
  for (auto& window : windows()) {
    (void)window->show();
    (void)window->set_focus();
  }
}

void GtkApp::reveal_minimized() {
  if (auto first = first_window()) first->reveal(true);
}

Status GtkApp::run() {
  trace_step("display-open");
  trace_step("locale-folder", translations_folder().c_str());
  // A hidden start (at login) leaves a running instance as it is.
  if (instance_.hand_over_to_running_instance(start_hidden_)) return ok_status();
  trace_step("instance-claimed");
  prepare_web_context();
  trace_step("web-context");
  follow_desktop_color_scheme();

  for (auto& plugin : definition_.plugins) plugin->add_calls(*this, router_);
  if (definition_.calls) definition_.calls(*this, router_);

  for (auto& plugin : definition_.plugins)
    if (auto initialized = plugin->initialize(*this); !initialized)
      return make_error("plug-in " + plugin->name() + ": " + initialized.error_message());

  trace_step("plug-ins");

  if (definition_.setup)
    if (auto set_up = definition_.setup(*this); !set_up) return set_up;
  trace_step("window");

  if (!definition_.tray) reveal_minimized();

  // The tray is not needed for the first paint.
  auto first = first_window();
  after_first_load(first ? first->web_view() : nullptr, [this] {
    if (definition_.tray) tray_.show();
    trace_step("tray");
  });

  const int quit_signals[] = {SIGTERM, SIGINT, SIGHUP};
  std::vector<guint> quitting_sources;
  for (int number : quit_signals) quitting_sources.push_back(g_unix_signal_add(number, on_quit_signal, this));

  if (!quitting_) gtk_main();

  // From here on a quit signal is only absorbed, until the process ends: the
  // default action would kill the program in the middle of saving. The
  // absorbing sources come first, so the signals are never left uncaught.
  for (int number : quit_signals) g_unix_signal_add(number, absorb_signal, nullptr);
  for (guint source : quitting_sources) g_source_remove(source);

  // The exit hooks run once, while the windows still exist.
  for (auto& plugin : definition_.plugins) plugin->exit(*this);
  close_web_views();
  close_main_queue();
  return ok_status();
}

// Closes the views and the context so the engine flushes what they hold, and
// waits until it has (webkit_quirks.h, C).
void GtkApp::close_web_views() {
  EngineExit engine = EngineExit::watch();
  std::vector<std::shared_ptr<WebWindow>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    windows = windows_;
  }
  for (auto& window : windows)
    if (GtkWindow* gtk = window->gtk_window()) gtk_widget_destroy(GTK_WIDGET(gtk));
  web_context_.reset();
  engine.wait();
}

Result<std::shared_ptr<Window>> GtkApp::build_window(WindowOptions options) {
  if (!on_main_thread()) return make_error("windows are built on the main thread");
  if (get_window(options.label)) return make_error("a window labelled \"" + options.label + "\" already exists");
  auto window = std::make_shared<WebWindow>(static_cast<WindowHost&>(*this), options.label);
  if (auto created = window->create(options, web_context_.get(), automation_); !created) return created.error();
  // Hidden from start-up's show, the window-state keeper's and the page's,
  // until the tray's Show, another launch, or no tray to show it.
  if (start_hidden_ && !first_window()) window->keep_hidden();
  view_replaced(window);
  downloads_panel_.attach(GTK_WIDGET(window->web_view()), window->gtk_window());
  add_keys_and_menu(window);

  // Known to the application, so that the Wayland app id is the identifier too.
  if (GtkApplication* application = instance_.application())
    gtk_window_set_application(window->gtk_window(), application);
  {
    std::lock_guard lock(windows_mutex_);
    windows_.push_back(window);
  }
  for (auto& plugin : definition_.plugins) plugin->window_created(*this, window);
  if (options.visible) (void)window->show();
  return std::shared_ptr<Window>(window);
}

void GtkApp::add_keys_and_menu(const std::shared_ptr<WebWindow>& window) {
  auto accelerators = take(gtk_accel_group_new());
  gtk_window_add_accel_group(window->gtk_window(), accelerators.get());
  // Control+Q quits, with or without a menu bar.
  gtk_accel_group_connect(accelerators.get(), GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0),
                          g_cclosure_new(G_CALLBACK(on_quit_accelerator), this, nullptr));
  MenuActions actions{context_.product_name, [this] { quit(); },
                      [this](std::string id, std::shared_ptr<Window> on) { menu_event(std::move(id), std::move(on)); },
                      [weak = std::weak_ptr<WebWindow>(window)](const char* command) {
                        if (auto held = weak.lock(); held && held->web_view())
                          webkit_web_view_execute_editing_command(held->web_view(), command);
                      }};
  if (definition_.menu) window->attach_menu_bar(build_menu_bar(*definition_.menu, actions, window, accelerators.get()));
  connect_shortcuts(definition_.shortcuts, definition_.menu, std::move(actions), window, accelerators.get());
}

std::shared_ptr<Window> GtkApp::get_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  for (auto& window : windows_)
    if (window->label() == label) return window;
  return nullptr;
}

std::vector<std::shared_ptr<Window>> GtkApp::windows() {
  std::lock_guard lock(windows_mutex_);
  return {windows_.begin(), windows_.end()};
}

std::shared_ptr<WebWindow> GtkApp::first_window() {
  std::lock_guard lock(windows_mutex_);
  return windows_.empty() ? nullptr : windows_.front();
}

std::shared_ptr<WebWindow> GtkApp::window_for_view(WebKitWebView* view) {
  std::lock_guard lock(windows_mutex_);
  for (auto& window : windows_)
    if (window->web_view() == view) return window;
  return nullptr;
}

void GtkApp::spawn(Task task) { pool_.spawn(std::move(task)); }

void GtkApp::quit() {
  run_on_main([this] {
    if (quitting_) return;
    quitting_ = true;
    instance_.give_up_name();
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

bool GtkApp::close_requested(const std::shared_ptr<WebWindow>& window) {
  CloseRequest request;
  WindowEvent event{WindowEventKind::CloseRequested, window, &request};
  for (auto& plugin : definition_.plugins) plugin->window_event(*this, event);
  for (auto& handler : definition_.window_handlers) handler(*this, event);
  return request.cancelled();
}

void GtkApp::window_destroyed(WebWindow* destroyed) {
  std::shared_ptr<WebWindow> window;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](auto& w) { return w.get() == destroyed; });
    if (it == windows_.end()) return;
    window = *it;
    windows_.erase(it);
  }
  WindowEvent event{WindowEventKind::Destroyed, window, nullptr};
  for (auto& plugin : definition_.plugins) plugin->window_event(*this, event);
  for (auto& handler : definition_.window_handlers) handler(*this, event);
  if (windows().empty()) quit();
}

// The pages of the window's view call the host, and their titles count.
void GtkApp::view_replaced(const std::shared_ptr<WebWindow>& window) {
  take_page_calls(window->web_view(), router_, window);
  unread_.follow_titles(window->web_view(), [this](const std::string& uri) { return is_own_site(uri); });
}

bool GtkApp::is_own_site(const std::string& uri) const {
  const std::string origin = origin_of(uri);
  return !origin.empty() && router_.origin_may_call(origin);
}

Status GtkApp::open_in_browser(const std::string& uri) { return open_in_system_browser(uri); }

void GtkApp::menu_event(std::string id, std::shared_ptr<Window> window) {
  for (auto& handler : definition_.menu_handlers) handler(*this, MenuEvent{id, window});
}

}  // namespace sorvani::shell::gtk

namespace sorvani::shell {

Status run_application(AppDefinition definition, const HostContext& context) {
  gtk::adopt_main_thread();
  // Before the session bus below starts the first thread other than this one.
  gtk::prepare_drawing_path();
  // Started without the launcher: the toolkit and the engine are loaded by
  // now, being linked, but nothing of them has started yet.
  if (hand_over_early(context.identifier, definition.arguments)) return ok_status();
  // One name for the window class, the Wayland app id, startup notification
  // and the desktop entry: the application's identifier.
  g_set_prgname(context.identifier.c_str());
  gdk_set_program_class(context.identifier.c_str());
  // The single-instance check needs the session bus: GLib connects to it on
  // its own thread while the display opens, instead of after.
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        if (GDBusConnection* bus = g_bus_get_finish(result, nullptr)) g_object_unref(bus);
      },
      nullptr);
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open a display");
  g_set_application_name(context.product_name.c_str());
  gtk::GtkApp app(std::move(definition), context);
  return app.run();
}

}  // namespace sorvani::shell
