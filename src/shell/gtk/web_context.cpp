#include "shell/gtk/web_context.h"

#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "shell/call_router.h"
#include "shell/gtk/browser_features.h"
#include "shell/gtk/bundle_scheme.h"
#include "shell/gtk/idle_memory_release.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/offline_page.h"
#include "shell/gtk/page_calls.h"
#include "shell/gtk/request_context.h"
#include "shell/gtk/startup_trace.h"

namespace sorvani::shell::gtk {
namespace {

// The web and network processes' memory limit, from which the engine's
// pressure thresholds are fractions.
constexpr guint kMemoryLimitMiB = 1024;

// What a WebDriver session needs of the program, kept with the context.
struct Automation {
  const HostContext* context;
  std::function<WebKitWebView*()> view;
};

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* automation = static_cast<Automation*>(data);
  return guarded(
      "a WebDriver session's view", [&] { return automation->view(); }, static_cast<WebKitWebView*>(nullptr));
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* automation = static_cast<Automation*>(data);
  guarded("a WebDriver session", [&] {
    const HostContext& context = *automation->context;
    Handle<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), context.product_name.c_str());
    webkit_application_info_set_version(info.get(), context.version.major, context.version.minor,
                                        context.version.patch);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), automation);
  });
}

}  // namespace

GObjectPtr<WebKitWebContext> make_web_context(const HostContext& context, WebContextHooks hooks) {
  // The web view's cookies and local storage live under the user's data and
  // cache folders, so a user stays signed in and per-site zoom survives restarts.
  const std::filesystem::path data = std::filesystem::path(g_get_user_data_dir()) / context.identifier;
  const std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / context.identifier;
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
  if (context.accept_invalid_certificates)
    webkit_website_data_manager_set_tls_errors_policy(manager.get(), WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  auto web_context =
      take(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                                           "memory-pressure-settings", memory_pressure.get(), nullptr)));
  trace_step("web-context-created");
  set_user_languages(web_context.get());
  if (const auto dir = find_web_process_module_dir(context.web_process_module_dirs))
    webkit_web_context_set_web_extensions_directory(web_context.get(), dir->c_str());
  else
    std::fprintf(stderr, "sorvani: %s\n", dir.error_message().c_str());
  std::vector<std::string> bridge_origins = context.remote_origins;
  bridge_origins.emplace_back(kBundleOrigin);
  start_web_process_module(web_context.get(), std::move(bridge_origins), context.bridge_test_hooks);
  register_bundle_scheme(web_context.get(), context.assets);
  register_offline_scheme(web_context.get());
  watch_downloads(web_context.get(), std::move(hooks.downloads));
  prepare_browser_features(web_context.get(), {data.string(), std::move(hooks.notifier),
                                               std::move(hooks.is_site_origin), std::move(hooks.raise_windows)});
  if (hooks.automation_view) {
    webkit_web_context_set_automation_allowed(web_context.get(), TRUE);
    auto* automation = new Automation{&context, std::move(hooks.automation_view)};
    g_object_set_data_full(G_OBJECT(web_context.get()), "sorvani-automation", automation,
                           [](gpointer p) { delete static_cast<Automation*>(p); });
    g_signal_connect(web_context.get(), "automation-started", G_CALLBACK(on_automation_started), automation);
  }
  return web_context;
}

}  // namespace sorvani::shell::gtk
