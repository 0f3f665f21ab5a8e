#pragma once
// Downloads the web view starts: page-built ones (blob: and data:) are already
// saved by the page's own call, so they are dropped here; every other one goes
// where the program's download handler says.

#include <webkit2/webkit2.h>

namespace sorvani::shell::gtk {

class GtkApp;

void watch_downloads(WebKitWebContext* context, GtkApp& app);

// Responses the web view cannot show, or sent as attachments, become downloads.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer app);

}  // namespace sorvani::shell::gtk
