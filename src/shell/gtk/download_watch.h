#pragma once
// Downloads the web view starts: page-built ones (blob: and data:) are already
// saved by the page's own call, so they are dropped here; every other one goes
// where the program's download handler says.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "shell/download.h"
#include "shell/window.h"

namespace sorvani::shell::gtk {

// What the downloads need from the application, given when they are watched.
struct WebDownloadHooks {
  // Where a download goes; null cancels it.
  std::function<std::unique_ptr<DownloadTarget>(const WebDownload&)> target;
  // The program's window showing `view`, or null.
  std::function<std::shared_ptr<Window>(WebKitWebView*)> window_for_view;
};

void watch_downloads(WebKitWebContext* context, WebDownloadHooks hooks);

// Responses the web view cannot show, or sent as attachments, become the
// engine's downloads: the request has been sent, and the engine finishes it
// from this very answer.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer unused);

}  // namespace sorvani::shell::gtk
