/*
 * Steers a download from the context's start signal to a DownloadTarget that learns how it ended.
 * The start handler cancels page-built downloads and connects the destination handler for the
 * rest; that one asks the application for a target, then attaches it to the download for the two
 * end handlers to find. Separately, the policy handler turns some responses into downloads, which
 * then take the same path.
 */
#include "shell/gtk/web_downloads.h"

#include <libsoup/soup.h>

#include <cstring>
#include <string>

#include "shell/gtk/gtk_app.h"
#include "shell/gtk/main_thread.h"

namespace sorvani::shell::gtk {
namespace {

struct TrackedDownload {
  std::unique_ptr<DownloadTarget> target;
  // Set before the target is told, so it hears one outcome: a failure sets it, and the "finished"
  // that follows returns early.
  bool ended = false;
};

constexpr const char* kTrackedKey = "sorvani-download";

TrackedDownload* tracked(WebKitDownload* download) {
  return static_cast<TrackedDownload*>(g_object_get_data(G_OBJECT(download), kTrackedKey));
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  TrackedDownload* t = tracked(download);
  if (!t || t->ended) return;
  t->ended = true;
  guarded("a failed download", [&] { t->target->failed(error ? error->message : "the download failed"); });
}

void on_finished(WebKitDownload* download, gpointer) {
  TrackedDownload* t = tracked(download);
  if (!t || t->ended) return;  // "failed" comes before "finished" for a failed download
  t->ended = true;
  guarded("a finished download", [&] { t->target->finished(); });
}

// Returns TRUE on each path, cancelled or not, because the decision has been made here.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  WebKitURIRequest* request = webkit_download_get_request(download);
  WebDownload about{request ? webkit_uri_request_get_uri(request) : "", suggested ? suggested : "", nullptr};
  if (WebKitWebView* view = webkit_download_get_web_view(download)) about.window = app->window_for_view(view);

  // An empty target, also the fallback handed to guarded, means there is nowhere to write, so the
  // download is cancelled.
  auto target = guarded("a new download", [&] { return app->download_target(about); },
                        std::unique_ptr<DownloadTarget>());
  if (!target) {
    webkit_download_cancel(download);
    return TRUE;
  }
  GCharPtr uri(g_filename_to_uri(target->destination().c_str(), nullptr, nullptr));
  if (!uri) {
    // Told directly, since the "failed" handler is not connected yet.
    target->failed("cannot write to " + target->destination());
    webkit_download_cancel(download);
    return TRUE;
  }
  // The destination is our own empty staging file.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  // The download owns the record from here, and the target is deleted with it.
  g_object_set_data_full(G_OBJECT(download), kTrackedKey, new TrackedDownload{std::move(target), false},
                         [](gpointer p) { delete static_cast<TrackedDownload*>(p); });
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer app) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : "";
  if (g_str_has_prefix(uri, "blob:") || g_str_has_prefix(uri, "data:")) {
    // The page has already handed these bytes to the host: one file per click.
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), app);
}

}  // namespace

// The signal keeps a bare pointer to app, which must outlive the connection.
void watch_downloads(WebKitWebContext* context, GtkApp& app) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &app);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  bool attachment = false;
  if (headers) {
    char* disposition = nullptr;
    if (soup_message_headers_get_content_disposition(headers, &disposition, nullptr))
      attachment = disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
    // Still null when the header is absent, which g_free accepts.
    g_free(disposition);
  }
  if (attachment || !webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  return FALSE;
}

}  // namespace sorvani::shell::gtk
