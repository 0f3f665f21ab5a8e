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
#include <string_view>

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

// The settings a view needs for these (camera, microphone, screen sharing).
// Test builds give pages the engine's stand-in devices instead of real ones.
void configure_browser_settings(WebKitSettings* settings, bool mock_capture_devices);

// The window title for a view's page title: with the camera, microphone or
// screen the page holds after it. Windows follow the view's "title" and
// kCaptureStateSignals.
std::string title_with_capture_state(WebKitWebView* view, std::string_view page_title);
inline constexpr const char* kCaptureStateSignals[] = {
    "notify::camera-capture-state", "notify::microphone-capture-state", "notify::display-capture-state"};

// Per view, once it is in its window's box: the find and permission bars go
// there above it when first needed; Control+F and Control+P act when the
// page did not take the key itself.
void attach_browser_features(WebKitWebView* view);

}  // namespace sorvani::shell::gtk
