#include "shell/gtk/gtk_app.h"

#include <glib-unix.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "shell/builtin_calls.h"
#include "shell/gtk/browser_features.h"
#include "shell/gtk/bundle_scheme.h"
#include "shell/gtk/color_scheme.h"
#include "shell/gtk/engine_environment.h"
#include "shell/gtk/idle_memory_release.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/menu_bar.h"
#include "shell/gtk/page_calls.h"
#include "shell/gtk/request_context.h"
#include "shell/gtk/web_downloads.h"
#include "shell/gtk/webkit_quirks.h"
#include "util/json_reader.h"
#include "util/staged_file.h"
#include "util/unread_count.h"

#ifdef SORVANI_HAVE_APPINDICATOR
#include <libayatana-appindicator/app-indicator.h>
#endif

namespace sorvani::shell::gtk {
namespace {

// The web and network processes' memory limit, from which the engine's
// pressure thresholds are fractions.
constexpr guint kMemoryLimitMiB = 1024;

// The bus answers at once; a bus that does not is not waited on for long.
constexpr gint kReleaseNameTimeoutMs = 1000;

std::size_t pool_size() { return std::max(2u, std::thread::hardware_concurrency()); }

// With SORVANI_TRACE_STARTUP set, each start-up step is printed with the time
// it was reached on the monotonic clock, for the start-up benchmark to line up
// with its own clock.
void trace_step(const char* step) {
  static const bool tracing = g_getenv("SORVANI_TRACE_STARTUP") != nullptr;
  if (tracing) std::fprintf(stderr, "sorvani: start-up step %s at %.3f ms\n", step, g_get_monotonic_time() / 1000.0);
}

gboolean on_quit_signal(gpointer app) {
  guarded("a quit signal", [&] { static_cast<GtkApp*>(app)->quit(); });
  return G_SOURCE_CONTINUE;
}

gboolean absorb_signal(gpointer) { return G_SOURCE_CONTINUE; }

gboolean on_quit_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer app) {
  guarded("Control+Q", [&] { static_cast<GtkApp*>(app)->quit(); });
  return TRUE;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);

}  // namespace

GtkApp::GtkApp(AppDefinition definition, const HostContext& context)
    : definition_(std::move(definition)), context_(context), pool_(pool_size()), router_(context.remote_origins) {
  add_builtin_calls(
      router_, [this](const std::string& uri) { return open_in_browser(uri); },
      [this](std::uint32_t count) { unread_.page_count(count); });
  automation_ = std::find(definition_.arguments.begin(), definition_.arguments.end(), "--automation") !=
                definition_.arguments.end();
}

GtkApp::~GtkApp() = default;

Status GtkApp::prepare_web_context() {
  // The web view's cookies and local storage live under the user's data and
  // cache folders, so a user stays signed in and per-site zoom survives restarts.
  const std::filesystem::path data = std::filesystem::path(g_get_user_data_dir()) / context_.identifier;
  const std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / context_.identifier;
  // The engine gives memory back only under pressure, which by default
  // starts at a gigabyte (a third of 3 GiB). One application's pages need far
  // less, so pressure starts at 256 MiB and is checked every 10 s: memory a
  // long session grows beyond that is given back.
  Handle<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free> memory_pressure(
      webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(memory_pressure.get(), kMemoryLimitMiB);
  webkit_memory_pressure_settings_set_conservative_threshold(memory_pressure.get(), 0.25);
  webkit_memory_pressure_settings_set_strict_threshold(memory_pressure.get(), 0.5);
  webkit_memory_pressure_settings_set_poll_interval(memory_pressure.get(), 10);
  // For network processes started from now on.
  webkit_website_data_manager_set_memory_pressure_settings(memory_pressure.get());
  auto manager = take(webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                      cache.c_str(), nullptr));
  std::error_code ec;
  std::filesystem::create_directories(data, ec);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               (data / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  if (context_.accept_invalid_certificates)
    webkit_website_data_manager_set_tls_errors_policy(manager.get(), WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  web_context_ = take(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                                                      "memory-pressure-settings", memory_pressure.get(), nullptr)));
  trace_step("web-context-created");
  set_user_languages(web_context_.get());
  if (const auto dir = find_web_process_module_dir(context_.web_process_module_dirs))
    webkit_web_context_set_web_extensions_directory(web_context_.get(), dir->c_str());
  else
    std::fprintf(stderr, "sorvani: %s\n", dir.error_message().c_str());
  std::vector<std::string> bridge_origins = context_.remote_origins;
  bridge_origins.emplace_back(kBundleOrigin);
  start_web_process_module(web_context_.get(), std::move(bridge_origins), context_.bridge_test_hooks);
  register_bundle_scheme(web_context_.get(), context_.assets);
  register_offline_scheme(web_context_.get());
  watch_downloads(web_context_.get(),
                  {[this](const WebDownload& download) { return download_target(download); },
                   [this](WebKitWebView* view) -> std::shared_ptr<Window> { return window_for_view(view); }});
  prepare_browser_features(web_context_.get(),
                           {data.string(), notifier_,
                            [this](const std::string& origin) {
                              return (origin.starts_with("https://") || origin.starts_with("http://")) &&
                                     router_.origin_may_call(origin);
                            },
                            [this] { present_windows(); }});
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return ok_status();
}

namespace {

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  return guarded(
      "a WebDriver session's view",
      [&]() -> WebKitWebView* {
        auto first = app->first_window();
        return first ? first->web_view() : nullptr;
      },
      static_cast<WebKitWebView*>(nullptr));
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  guarded("a WebDriver session", [&] {
    Handle<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), app->context().product_name.c_str());
    webkit_application_info_set_version(info.get(), app->context().version.major, app->context().version.minor,
                                        app->context().version.patch);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
  });
}

}  // namespace

namespace {

// What start-up leaves for after the first page: run once, when the page has
// loaded or failed, or after kFirstLoadWait should it hang.
struct FirstLoad {
  std::function<void()> then;
  WebKitWebView* view = nullptr;  // weak: null once the view is gone
  gulong handler = 0;
  guint timer = 0;
};

constexpr guint kFirstLoadWaitSeconds = 5;

void finish_first_load(FirstLoad* wait) {
  if (wait->view) {
    g_signal_handler_disconnect(wait->view, wait->handler);
    g_object_remove_weak_pointer(G_OBJECT(wait->view), reinterpret_cast<gpointer*>(&wait->view));
  }
  if (wait->timer) g_source_remove(wait->timer);
  auto then = std::move(wait->then);
  delete wait;
  guarded("the rest of start-up", then);
}

void on_first_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) finish_first_load(static_cast<FirstLoad*>(data));
}

gboolean on_first_load_late(gpointer data) {
  static_cast<FirstLoad*>(data)->timer = 0;  // this source ends by returning
  finish_first_load(static_cast<FirstLoad*>(data));
  return G_SOURCE_REMOVE;
}

// Runs `then` once the first window's first load has ended; at once when
// there is no window to wait for.
void after_first_load(const std::shared_ptr<WebWindow>& first, std::function<void()> then) {
  WebKitWebView* view = first ? first->web_view() : nullptr;
  if (!view) return then();
  auto* wait = new FirstLoad{std::move(then), view};
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&wait->view));
  wait->handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_first_load), wait);
  wait->timer = g_timeout_add_seconds(kFirstLoadWaitSeconds, on_first_load_late, wait);
}

void on_activate(GApplication*, gpointer app) {
  guarded("another launch", [&] { static_cast<GtkApp*>(app)->launched_again(); });
}

}  // namespace

// One instance per user: a second launch hands over to the first, which shows
// its window, and ends. A run driven by WebDriver needs a process of its own,
// so it never hands over; it still takes later launches when it got the name.
bool GtkApp::hand_over_to_running_instance() {
  auto claim = [this](GApplicationFlags flags) {
    application_ = take(gtk_application_new(context_.identifier.c_str(), flags));
    GError* raw = nullptr;
    if (g_application_register(G_APPLICATION(application_.get()), nullptr, &raw)) return true;
    GErrorPtr error(raw);
    std::fprintf(stderr, "sorvani: running as a separate instance: %s\n", error ? error->message : "no session bus");
    application_.reset();
    return false;
  };
  if (!claim(G_APPLICATION_DEFAULT_FLAGS)) return false;
  GApplication* application = G_APPLICATION(application_.get());
  if (g_application_get_is_remote(application)) {
    if (!automation_) {
      g_application_activate(application);
      // The request must have left before the process does.
      if (GDBusConnection* bus = g_application_get_dbus_connection(application))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      return true;
    }
    if (!claim(G_APPLICATION_NON_UNIQUE)) return false;
    application = G_APPLICATION(application_.get());
  }
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), this);
  return false;
}

// A launch always ends with a window. One that comes while this instance
// quits finds the name given up already and starts an instance of its own;
// one whose hand-over was on its way when the name went gets one from here.
void GtkApp::launched_again() {
  if (quitting_) return start_new_instance();
  present_windows();
}

// The first thing a quitting instance does, before it saves or flushes
// anything: a launch from now on must not hand over to it.
void GtkApp::give_up_name() {
  if (!application_) return;
  GApplication* application = G_APPLICATION(application_.get());
  if (g_application_get_flags(application) & G_APPLICATION_NON_UNIQUE) return;  // never had it
  GDBusConnection* bus = g_application_get_dbus_connection(application);
  if (!bus) return;
  GError* raw = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "ReleaseName", g_variant_new("(s)", context_.identifier.c_str()),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kReleaseNameTimeoutMs, nullptr, &raw);
  GErrorPtr error(raw);
  if (reply)
    g_variant_unref(reply);
  else
    std::fprintf(stderr, "sorvani: cannot give up the name %s: %s\n", context_.identifier.c_str(),
                 error ? error->message : "no reply");
}

void GtkApp::start_new_instance() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  // The environment this program was given, not the engine's.
  auto launch = plain_launch_context();
  Handle<gchar*, g_strfreev> environment(g_app_launch_context_get_environment(launch.get()));
  std::string path = program.string();
  gchar* argv[] = {path.data(), nullptr};
  GError* raw = nullptr;
  if (!g_spawn_async(nullptr, argv, environment.get(), G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &raw)) {
    GErrorPtr error(raw);
    std::fprintf(stderr, "sorvani: cannot start the program for a launch that came while quitting: %s\n",
                 error ? error->message : "unknown error");
  }
}

void GtkApp::present_windows() {
  for (auto& window : windows()) {
    (void)window->show();
    (void)window->set_focus();
  }
}

Status GtkApp::run() {
  trace_step("display-open");
  if (hand_over_to_running_instance()) return ok_status();
  trace_step("instance-claimed");
  if (auto prepared = prepare_web_context(); !prepared) return prepared;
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

  // The dictionaries and the tray are not needed for the first paint: they
  // wait until the first page has loaded, so as not to compete with the web
  // process starting.
  after_first_load(first_window(), [this] {
    enable_spell_checking(web_context_.get());
    if (definition_.tray) show_tray();
    trace_step("spell-checking-and-tray");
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

// Closes the views and the context so the engine flushes what they hold; see
// webkit_quirks.h for why the loop then runs a little longer.
void GtkApp::close_web_views() {
  std::vector<std::shared_ptr<WebWindow>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    windows = windows_;
  }
  for (auto& window : windows)
    if (GtkWindow* gtk = window->gtk_window()) gtk_widget_destroy(GTK_WIDGET(gtk));
  web_context_.reset();
  let_storage_writes_finish();
}

Result<std::shared_ptr<Window>> GtkApp::build_window(WindowOptions options) {
  if (!on_main_thread()) return make_error("windows are built on the main thread");
  if (get_window(options.label)) return make_error("a window labelled \"" + options.label + "\" already exists");
  auto window = std::make_shared<WebWindow>(static_cast<WindowHost&>(*this), options.label);
  if (auto created = window->create(options, web_context_.get(), automation_); !created) return created.error();
  view_replaced(window);
  downloads_panel_.attach(GTK_WIDGET(window->web_view()), window->gtk_window());

  auto accelerators = take(gtk_accel_group_new());
  gtk_window_add_accel_group(window->gtk_window(), accelerators.get());
  // Control+Q quits, with or without a menu bar.
  gtk_accel_group_connect(accelerators.get(), GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0),
                          g_cclosure_new(G_CALLBACK(on_quit_accelerator), this, nullptr));
  if (definition_.menu) {
    MenuActions actions{
        context_.product_name, [this] { quit(); },
        [this](std::string id, std::shared_ptr<Window> on) { menu_event(std::move(id), std::move(on)); }};
    window->attach_menu_bar(build_menu_bar(*definition_.menu, std::move(actions), window, accelerators.get()));
  }
  connect_shortcuts(window, accelerators.get());

  // Known to the application, so that the Wayland app id is the identifier too.
  if (application_) gtk_window_set_application(window->gtk_window(), application_.get());
  {
    std::lock_guard lock(windows_mutex_);
    windows_.push_back(window);
  }
  for (auto& plugin : definition_.plugins) plugin->window_created(*this, window);
  if (options.visible) (void)window->show();
  return std::shared_ptr<Window>(window);
}

namespace {

bool menu_has_item(const std::vector<MenuEntry>& entries, const std::string& id) {
  for (const auto& entry : entries) {
    if (const auto* custom = std::get_if<CustomItem>(&entry); custom && custom->id == id) return true;
    if (const auto* submenu = std::get_if<Submenu>(&entry); submenu && menu_has_item(submenu->entries, id)) return true;
  }
  return false;
}

struct ShortcutTarget {
  GtkApp* app;
  std::weak_ptr<WebWindow> window;
  std::string id;
};

gboolean on_shortcut(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* target = static_cast<ShortcutTarget*>(data);
  guarded("a shortcut", [&] {
    if (auto window = target->window.lock()) target->app->menu_event(target->id, window);
  });
  return TRUE;
}

}  // namespace

// A menu item with the same id already answers to its key.
void GtkApp::connect_shortcuts(const std::shared_ptr<WebWindow>& window, GtkAccelGroup* accelerators) {
  for (const auto& shortcut : definition_.shortcuts) {
    if (definition_.menu) {
      bool in_menu = false;
      for (const auto& submenu : definition_.menu->submenus)
        in_menu = in_menu || menu_has_item(submenu.entries, shortcut.id);
      if (in_menu) continue;
    }
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
    if (!parse_accelerator(shortcut.accelerator, key, modifiers)) {
      std::fprintf(stderr, "sorvani: shortcut %s names no key\n", shortcut.accelerator.c_str());
      continue;
    }
    GClosure* closure = g_cclosure_new(G_CALLBACK(on_shortcut), new ShortcutTarget{this, window, shortcut.id},
                                       [](gpointer data, GClosure*) { delete static_cast<ShortcutTarget*>(data); });
    gtk_accel_group_connect(accelerators, key, modifiers, GtkAccelFlags(0), closure);
  }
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
    give_up_name();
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
  follow_title_count(window->web_view());
}

bool GtkApp::is_own_site(const std::string& uri) const {
  const std::string origin = origin_of(uri);
  return !origin.empty() && router_.origin_may_call(origin);
}

// Hands an address to the desktop's default handler, with no shell in between.
// Only web and mail addresses: a file: or custom-scheme address from a page
// could start any program.
Status GtkApp::open_in_browser(const std::string& uri) {
  // Scheme names are case-insensitive: HTTP://… is a web address too.
  GCharPtr scheme(g_uri_parse_scheme(uri.c_str()));
  GCharPtr lower(scheme ? g_ascii_strdown(scheme.get(), -1) : nullptr);
  const std::string s = lower ? lower.get() : "";
  if (s != "http" && s != "https" && s != "mailto")
    return make_error("only http, https and mailto addresses open in the browser");
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), plain_launch_context().get(), &raw)) {
    GErrorPtr error(raw);
    std::string message = "cannot open " + uri + ": " + (error ? error->message : "unknown error");
    std::fprintf(stderr, "sorvani: %s\n", message.c_str());
    return make_error(std::move(message));
  }
  return ok_status();
}

std::unique_ptr<DownloadTarget> GtkApp::download_target(const WebDownload& download) {
  if (!definition_.download_handler) return nullptr;
  return definition_.download_handler(*this, download);
}

void GtkApp::menu_event(std::string id, std::shared_ptr<Window> window) {
  for (auto& handler : definition_.menu_handlers) handler(*this, MenuEvent{id, window});
}

#ifdef SORVANI_HAVE_APPINDICATOR
namespace {

void on_tray_show(GtkMenuItem*, gpointer data) {
  guarded("the tray's Show", [&] { static_cast<GtkApp*>(data)->present_windows(); });
}

void on_tray_quit(GtkMenuItem*, gpointer data) {
  guarded("the tray's Quit", [&] { static_cast<GtkApp*>(data)->quit(); });
}

}  // namespace

void GtkApp::show_tray() {
  // The indicator takes an icon by name from a folder; put the embedded image there.
  const std::filesystem::path folder = std::filesystem::path(g_get_user_cache_dir()) / context_.identifier / "tray";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Put in place of whatever is there, never written through it: a pipe or a
  // link at that name must neither hang the program nor lead elsewhere.
  auto staged = StagedFile::create(folder.string(), 0644);
  Status written = staged ? staged->write_all(context_.tray.icon_png) : Status(staged.error());
  if (written) written = staged->replace((folder / "sorvani-tray.png").string());
  if (!written) std::fprintf(stderr, "sorvani: the tray icon's image: %s\n", written.error_message().c_str());
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  AppIndicator* indicator =
      app_indicator_new(context_.identifier.c_str(), "sorvani-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_icon_theme_path(indicator, folder.c_str());
  app_indicator_set_title(indicator, context_.product_name.c_str());
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show = gtk_menu_item_new_with_label("Show");
  GtkWidget* quit_item = gtk_menu_item_new_with_label("Quit");
  g_signal_connect(show, "activate", G_CALLBACK(on_tray_show), this);
  g_signal_connect(quit_item, "activate", G_CALLBACK(on_tray_quit), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit_item);
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  tray_ = G_OBJECT(indicator);
}

void GtkApp::show_unread_on_tray(std::optional<std::uint32_t> count) {
  if (!tray_) return;
  const std::string label = count ? std::to_string(*count) : "";
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  app_indicator_set_label(APP_INDICATOR(tray_), label.c_str(), "99999");
  G_GNUC_END_IGNORE_DEPRECATIONS
}
#else
void GtkApp::show_tray() {}
void GtkApp::show_unread_on_tray(std::optional<std::uint32_t>) {}
#endif

// A count at the start of the title of a page of the site ("(3) Inbox") is its
// unread count; another site's title is not the site's.
void GtkApp::follow_title_count(WebKitWebView* view) {
  g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer self) {
                     auto* app = static_cast<GtkApp*>(self);
                     guarded("the unread count", [&] {
                       const char* title = webkit_web_view_get_title(v);
                       const char* uri = webkit_web_view_get_uri(v);
                       const bool own = uri && app->is_own_site(uri);
                       app->unread_.title_count(own && title ? unread_count_in_title(title) : std::nullopt);
                     });
                   }),
                   this);
}

}  // namespace sorvani::shell::gtk
