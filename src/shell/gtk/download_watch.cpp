/*
 * Leads the web engine's downloads to the targets the application picks. The hooks hang on the web
 * context; each download that starts, unless its bytes come from the page itself, asks them for a
 * target when its destination is decided. From then on the download owns a TrackedDownload,
 * through which its signals report progress and one final outcome. on_decide_policy works ahead of
 * this, turning responses into downloads that then take the same path.
 */
#include "shell/gtk/download_watch.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <utility>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"

namespace sorvani::shell::gtk {
namespace {

// Attached to the download and freed with it. It outlasts its target, so signals that come after
// the end still find ended set and leave the null target alone.
struct TrackedDownload {
  std::unique_ptr<DownloadTarget> target;
  bool ended = false;
};

constexpr const char* kTrackedKey = "sorvani-download";
constexpr const char* kHooksKey = "sorvani-download-hooks";

TrackedDownload* tracked(WebKitDownload* download) {
  return static_cast<TrackedDownload*>(g_object_get_data(G_OBJECT(download), kTrackedKey));
}

// The target goes once the download has ended: what it holds (the panel's
// row with its Cancel) must not keep the download alive.
void end(TrackedDownload* t) {
  t->ended = true;
  t->target.reset();
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  TrackedDownload* t = tracked(download);
  if (!t || t->ended) return;
  // A cancel by the user is told apart from a real failure, and the target gets both facts.
  const bool cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
  guarded("a failed download", [&] { t->target->failed(error ? error->message : "the download failed", cancelled); });
  end(t);
}

void on_finished(WebKitDownload* download, gpointer) {
  TrackedDownload* t = tracked(download);
  if (!t || t->ended) return;  // "failed" comes before "finished" for a failed download
  guarded("a finished download", [&] { t->target->finished(); });
  end(t);
}

void on_received_data(WebKitDownload* download, guint64, gpointer) {
  TrackedDownload* t = tracked(download);
  if (!t || t->ended) return;
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 length = response ? webkit_uri_response_get_content_length(response) : 0;
  // Read as unsigned, -1 is 18446744073709551615, which is above G_MAXINT64 and so becomes 0, for
  // unknown; a length of 5000 stays 5000. A missing response also gives 0.
  const guint64 total = length > G_MAXINT64 ? 0 : length;  // an unknown length comes as -1
  guarded("download progress", [&] { t->target->progress(webkit_download_get_received_data_length(download), total); });
}

// Cancel from the panel: by a weak reference, since the panel's row may
// outlive the download.
std::function<void()> canceller(WebKitDownload* download) {
  // A GWeakRef must stay at one address, while a std::function may be copied. The copies therefore
  // share one on the heap, and the last of them clears and deletes it.
  auto weak = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef* ref) {
    g_weak_ref_clear(ref);
    delete ref;
  });
  g_weak_ref_init(weak.get(), download);
  return [weak] {
    // The weak reference yields either null or a full reference, which keeps the download alive
    // until the cancel call returns.
    if (auto held = take(static_cast<WebKitDownload*>(g_weak_ref_get(weak.get())))) webkit_download_cancel(held.get());
  };
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* hooks = static_cast<WebDownloadHooks*>(data);
  WebKitURIRequest* request = webkit_download_get_request(download);
  WebDownload about{request ? webkit_uri_request_get_uri(request) : "", suggested ? suggested : "", nullptr,
                    canceller(download)};
  // A download need not belong to a view; the window then stays null, as it does when the lookup
  // fails.
  if (WebKitWebView* view = webkit_download_get_web_view(download))
    about.window = guarded(
        "a download's window", [&] { return hooks->window_for_view(view); }, std::shared_ptr<Window>());

  auto target = guarded(
      "a new download", [&] { return hooks->target(about); }, std::unique_ptr<DownloadTarget>());
  // Cancelled before any of the signals below are connected, so nothing is reported for it.
  if (!target) {
    webkit_download_cancel(download);
    return TRUE;
  }
  GCharPtr uri(g_filename_to_uri(target->destination().c_str(), nullptr, nullptr));
  // The conversion fails, for example, for a path that is not absolute. on_failed is not connected
  // yet, so the target has to be told here directly.
  if (!uri) {
    guarded("a failed download", [&] { target->failed("cannot write to " + target->destination(), false); });
    webkit_download_cancel(download);
    return TRUE;
  }
  // The destination is our own empty staging file.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  // The download takes over the target before the signals are connected, so their handlers find it
  // from the first call.
  g_object_set_data_full(G_OBJECT(download), kTrackedKey, new TrackedDownload{std::move(target), false},
                         [](gpointer p) { delete static_cast<TrackedDownload*>(p); });
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
  g_signal_connect(download, "received-data", G_CALLBACK(on_received_data), nullptr);
  return TRUE;
}

void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  // Without a request the address is empty, matches neither prefix and goes on as an ordinary
  // download.
  const char* uri = request ? webkit_uri_request_get_uri(request) : "";
  if (g_str_has_prefix(uri, "blob:") || g_str_has_prefix(uri, "data:")) {
    // The page has already handed these bytes to the host: one file per click.
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination),
                   g_object_get_data(G_OBJECT(context), kHooksKey));
}

}  // namespace

// Call once per context: setting the hooks again frees the earlier ones, to which downloads
// already started hold a bare pointer, and connects the signal a second time.
void watch_downloads(WebKitWebContext* context, WebDownloadHooks hooks) {
  // The hooks live as long as the context that hands out the downloads.
  g_object_set_data_full(G_OBJECT(context), kHooksKey, new WebDownloadHooks(std::move(hooks)),
                         [](gpointer p) { delete static_cast<WebDownloadHooks*>(p); });
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves the decision to the engine's default; navigation and new-window decisions pass
  // through this way.
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  if (!response) return FALSE;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  bool attachment = false;
  if (headers) {
    char* disposition = nullptr;
    // The parsed value comes without its parameters, so "Attachment; filename=a.zip" compares as
    // "Attachment" and matches, whatever its case. When parsing fails the pointer stays null,
    // which g_free accepts.
    if (soup_message_headers_get_content_disposition(headers, &disposition, nullptr))
      attachment = disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
  }
  // Either reason is enough: a page of HTML sent as an attachment is downloaded, and so is a type
  // the view cannot display that came without the header.
  if (attachment || !webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  return FALSE;
}

}  // namespace sorvani::shell::gtk
