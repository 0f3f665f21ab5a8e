#pragma once
// What a browser gives a site beyond the page: permission prompts with
// remembered answers, desktop notifications, find in page (Control+F),
// printing (Control+P) and spell-checking, in the user's languages from their
// first key on. The context-wide part is set up once; each view then gets its
// bars and keys.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/gtk/desktop_notifier.h"

namespace sorvani::shell::gtk {

struct BrowserFeatureOptions {
  std::string data_folder;  // the web view's data folder; permissions.json goes there
  std::shared_ptr<DesktopNotifier> notifier;
  std::function<bool(const std::string& origin)> is_site_origin;
  std::function<void()> raise_windows;
};

// Once per context, before its first view.
void prepare_browser_features(WebKitWebContext* context, BrowserFeatureOptions options);

// The settings a view needs for these (camera and microphone).
void configure_browser_settings(WebKitSettings* settings);

// Per view: the bars go into `box` above the view; Control+F and Control+P
// act when the page did not take the key itself.
void attach_browser_features(WebKitWebView* view, GtkBox* box);

}  // namespace sorvani::shell::gtk
