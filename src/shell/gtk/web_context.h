#pragma once
// The one web context every window's view belongs to: where its storage
// lives, how it gives memory back, the program's module in its web process,
// its schemes, downloads, browser features and, in test runs, automation.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/gtk/desktop_notifier.h"
#include "shell/gtk/download_watch.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/host_context.h"

namespace sorvani::shell::gtk {

// What the context asks of the application.
struct WebContextHooks {
  WebDownloadHooks downloads;  // handed to watch_downloads as it is
  std::shared_ptr<DesktopNotifier> notifier;
  // Whether pages of `origin` are the site's own.
  std::function<bool(const std::string& origin)> is_site_origin;
  std::function<void()> raise_windows;
  // The view a WebDriver session drives; left empty, automation stays off.
  std::function<WebKitWebView*()> automation_view;
};

GObjectPtr<WebKitWebContext> make_web_context(const HostContext& context, WebContextHooks hooks);

}  // namespace sorvani::shell::gtk
