/*
 * Decides the permission requests of web views, from stored answers or by asking in an info bar.
 * SitePermissions holds the answers shared by the views and passes the notification ones on to the
 * engine; each PermissionBar serves one view. A request goes through handle(), which allows or
 * denies it at once or puts it in a queue whose front is the question on show. The user's response
 * settles the front, stores the answer where it may be remembered, settles queued requests that
 * this answer decides, and shows the next. A newly committed page empties the queue.
 */
#include "shell/gtk/permission_bar.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/view_bar.h"
#include "util/origin.h"
#include "util/translation.h"

namespace sorvani::shell::gtk {
namespace {

namespace kind = permission_kind;

// Positive numbers, because GTK's own responses, such as the one for closing the bar, are
// negative.
enum Response { kAllow = 1, kBlock = 2 };

// What a request asks for, in the file's words; empty for requests that are
// never asked about.
std::vector<std::string> kinds_of(WebKitPermissionRequest* request) {
  // One request can yield two kinds: a video call asking for both devices gives camera and
  // microphone, and both are then settled by one answer.
  std::vector<std::string> kinds;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    kinds.emplace_back(kind::kNotifications);
  } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    kinds.emplace_back(kind::kGeolocation);
  } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Tested first, so that a shared screen is never taken for a camera.
    if (webkit_user_media_permission_is_for_display_device(media)) {
      kinds.emplace_back(kind::kScreen);
    } else {
      if (webkit_user_media_permission_is_for_video_device(media)) kinds.emplace_back(kind::kCamera);
      if (webkit_user_media_permission_is_for_audio_device(media)) kinds.emplace_back(kind::kMicrophone);
    }
  } else if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
    kinds.emplace_back(kind::kPointerLock);
  } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    kinds.emplace_back(kind::kClipboard);
  } else if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) {
    kinds.emplace_back(kind::kProtectedMedia);
  }
  return kinds;
}

// Sharing the screen is asked each time, as browsers do: what is on it
// changes from one time to the next. An old file's answer for it is unused.
bool is_remembered(std::string_view k) { return k != kind::kScreen; }

const char* type_name(WebKitPermissionRequest* request) { return G_OBJECT_TYPE_NAME(request); }

// Prepending reverses the order, which has no meaning for a set of origins. The caller owns the
// list and its elements and gives them back through free_origin_list().
GList* origin_list(const std::vector<std::string>& origins) {
  GList* list = nullptr;
  for (const auto& origin : origins) list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
  return list;
}

void free_origin_list(GList* list) {
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void on_initialize_notifications(WebKitWebContext*, gpointer permissions) {
  guarded("the notification answers", [&] { static_cast<SitePermissions*>(permissions)->tell_engine(); });
}

// The page's address decides the origin: the engine's requests carry none.
// A frame of another site reaches us only when the page lent it the feature
// (allow="geolocation"), so its question is the page's, as when browsers
// delegate permissions; frames without that leave are denied by the engine.
std::string page_origin(WebKitWebView* view) {
  // The address is null while the view has loaded nothing.
  const char* uri = webkit_web_view_get_uri(view);
  return origin_of(uri ? uri : "");
}

}  // namespace

SitePermissions::SitePermissions(WebKitWebContext* context, std::string file,
                                 std::function<bool(const std::string&)> is_site_origin)
    : context_(context),
      store_([&] {
        // Opening the store yields warnings rather than stopping the program; they are printed
        // here because the store is made in the initializer list.
        std::vector<std::string> warnings;
        auto store = PermissionStore::open(std::move(file), warnings);
        for (const auto& warning : warnings) std::fprintf(stderr, "sorvani: %s\n", warning.c_str());
        return store;
      }()),
      is_site_origin_(std::move(is_site_origin)) {
  // The handler gets this object as a plain pointer and is not disconnected in this class, so the
  // object must live as long as the context can emit the signal.
  g_signal_connect(context_, "initialize-notification-permissions", G_CALLBACK(on_initialize_notifications), this);
}

// A failed save is only reported; the request being answered still gets its answer.
void SitePermissions::remember(const std::string& origin, const std::vector<std::string>& kinds, bool allowed) {
  for (const auto& k : kinds)
    if (auto saved = store_.remember(origin, k, allowed); !saved)
      std::fprintf(stderr, "sorvani: the answer is not saved: %s\n", saved.error_message().c_str());
  // The engine is given the notification answers in advance, so a change must be passed on. The
  // other kinds are looked up here each time a page asks.
  if (std::find(kinds.begin(), kinds.end(), kind::kNotifications) != kinds.end()) tell_engine();
}

void SitePermissions::tell_engine() {
  std::vector<std::string> allowed, denied;
  // The store may hold answers for origins that do not count as the site's; those are left out of
  // both lists.
  for (const auto& origin : store_.allowed_origins(kind::kNotifications))
    if (is_site_origin_(origin)) allowed.push_back(origin);
  // Blocked ones read "denied" at once, as in a browser; other origins stay
  // "default" and are denied when they ask.
  for (const auto& origin : store_.denied_origins(kind::kNotifications))
    if (is_site_origin_(origin)) denied.push_back(origin);
  GList* allowed_list = origin_list(allowed);
  GList* denied_list = origin_list(denied);
  webkit_web_context_initialize_notification_permissions(context_, allowed_list, denied_list);
  // The engine does not take over the lists, so they are released here.
  free_origin_list(allowed_list);
  free_origin_list(denied_list);
}

PermissionBar::PermissionBar(WebKitWebView* view, SitePermissions& permissions)
    : view_(view), permissions_(permissions) {
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_request), this);
  g_signal_connect(view_, "query-permission-state", G_CALLBACK(on_query), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

// Builds the bar hidden, in the box around the view. Returns false when the view has no such box,
// and then nothing has been changed.
bool PermissionBar::make() {
  GtkBox* box = box_of_view(view_);
  if (!box) return false;
  bar_ = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_QUESTION);
  label_ = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label_), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), label_);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar_), tr("_Allow"), kAllow);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar_), tr("_Block"), kBlock);
  // Keeps a show_all on the window from revealing a bar without a question. It also stops show_all
  // on the bar itself, so the label is shown on its own below.
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_widget_show(label_);
  gtk_box_pack_end(box, bar_, FALSE, FALSE, 0);
  g_signal_connect(bar_, "response", G_CALLBACK(on_response), this);
  // GTK may destroy the bar with its container before this object goes. The null pointer then
  // marks the label as gone too, and show_next() would build a new bar.
  g_signal_connect(bar_, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<PermissionBar*>(self)->bar_ = nullptr; }),
                   this);
  return true;
}

PermissionBar::~PermissionBar() {
  // The view must still exist here.
  g_signal_handlers_disconnect_by_data(view_, this);
  // The box owns the bar, which can therefore outlast this object; a later response must not reach
  // it.
  if (bar_) g_signal_handlers_disconnect_by_data(bar_, this);
  // Requests never answered are denied by the engine when let go.
  for (auto& p : pending_) g_object_unref(p.request);
}

gboolean PermissionBar::on_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
  return guarded(
      "a permission request", [&] { return static_cast<PermissionBar*>(self)->handle(request) ? TRUE : FALSE; },
      gboolean(FALSE));
}

// Settles the request now, or keeps a reference to it in the queue. The order counts: the two
// special requests come first because kinds_of() does not know them and they would be denied as
// unknown.
bool PermissionBar::handle(WebKitPermissionRequest* request) {
  const std::string origin = page_origin(view_);
  const bool site = permissions_.is_site_origin(origin);

  // Storage access is asked by a frame of another site, by its nature.
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    auto* access = WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request);
    std::fprintf(stderr, "sorvani: denied storage access for %s on %s\n",
                 webkit_website_data_access_permission_request_get_requesting_domain(access),
                 webkit_website_data_access_permission_request_get_current_domain(access));
    webkit_permission_request_deny(request);
    return true;
  }
  // Device names follow the camera and microphone answers; never asked alone.
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    // Comparing with true makes both a block and a missing answer count as no. One allowed device
    // is enough.
    const bool allowed = site && (permissions_.decision(origin, kind::kCamera) == true ||
                                  permissions_.decision(origin, kind::kMicrophone) == true);
    allowed ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
    return true;
  }

  const std::vector<std::string> kinds = kinds_of(request);
  if (kinds.empty() || !site) {
    std::fprintf(stderr, "sorvani: denied %s from %s without asking\n", type_name(request),
                 origin.empty() ? "a page with no origin" : origin.c_str());
    webkit_permission_request_deny(request);
    return true;
  }
  // One blocked kind denies the whole request, and it is allowed only if each kind is. With the
  // camera allowed and the microphone unanswered, all_allowed ends false and the bar asks for
  // both; with the microphone blocked, the request is denied without a question. The screen counts
  // as unanswered each time, so it is always asked about.
  bool all_allowed = true;
  for (const auto& k : kinds) {
    const auto answer = is_remembered(k) ? permissions_.decision(origin, k) : std::nullopt;
    if (answer == false) {
      webkit_permission_request_deny(request);
      return true;
    }
    all_allowed = all_allowed && answer == true;
  }
  if (all_allowed) {
    webkit_permission_request_allow(request);
    return true;
  }
  // The signal's request is only lent to the handler; our reference lets it be answered later.
  pending_.push_back({WEBKIT_PERMISSION_REQUEST(g_object_ref(request)), origin, kinds});
  // With more than one waiting, a question is already on show, and answering it leads to the next.
  if (pending_.size() == 1) show_next();
  return true;
}

// Tells a page how a permission stands without asking the user. FALSE leaves names not listed here
// to the engine.
gboolean PermissionBar::on_query(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer self) {
  auto* bar = static_cast<PermissionBar*>(self);
  return guarded(
      "a permission query",
      [&]() -> gboolean {
        const std::string name = webkit_permission_state_query_get_name(query);
        std::string_view k;
        if (name == "notifications")
          k = kind::kNotifications;
        else if (name == "geolocation")
          k = kind::kGeolocation;
        else if (name == "camera")
          k = kind::kCamera;
        else if (name == "microphone")
          k = kind::kMicrophone;
        else
          return FALSE;
        GCharPtr origin_text(
            webkit_security_origin_to_string(webkit_permission_state_query_get_security_origin(query)));
        const std::string origin = origin_text ? origin_text.get() : "";
        // An origin that is not the site's reads denied, as handle() would deny its request. For
        // the site, no stored answer gives prompt, and a stored one gives granted or denied.
        WebKitPermissionState state = WEBKIT_PERMISSION_STATE_DENIED;
        if (bar->permissions_.is_site_origin(origin)) {
          const auto answer = bar->permissions_.decision(origin, k);
          state = !answer   ? WEBKIT_PERMISSION_STATE_PROMPT
                  : *answer ? WEBKIT_PERMISSION_STATE_GRANTED
                            : WEBKIT_PERMISSION_STATE_DENIED;
        }
        webkit_permission_state_query_finish(query, state);
        return TRUE;
      },
      gboolean(FALSE));
}

// A question belongs to the page that asked it: a new page drops it unanswered.
void PermissionBar::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Until the new page is committed the old one is still on show, and its question still holds.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<PermissionBar*>(self)->drop_pending();
}

// Denies and releases each waiting request. Nothing is remembered, so the site can ask again.
void PermissionBar::drop_pending() {
  for (auto& p : pending_) {
    webkit_permission_request_deny(p.request);
    g_object_unref(p.request);
  }
  pending_.clear();
  if (bar_) gtk_widget_hide(bar_);
}

void PermissionBar::show_next() {
  if (pending_.empty()) {
    if (bar_) gtk_widget_hide(bar_);
    return;
  }
  // Nowhere to ask (the view is leaving its window): no answer is a denial.
  if (!bar_ && !make()) return drop_pending();
  // The front stays in the queue while it is shown; a response finds it there.
  const Pending& p = pending_.front();
  gtk_label_set_text(GTK_LABEL(label_), permission_prompt_text(p.origin, p.kinds).c_str());
  gtk_widget_show(bar_);
}

void PermissionBar::on_response(GtkInfoBar*, gint response, gpointer self) {
  // Closing the bar any other way is no answer: the request is denied and nothing is remembered.
  guarded("a permission answer", [&] {
    auto* bar = static_cast<PermissionBar*>(self);
    if (response == kAllow || response == kBlock)
      bar->answer_current(response == kAllow);
    else if (!bar->pending_.empty()) {
      // The front is denied and released before it leaves the queue, and then the next question
      // takes its place.
      webkit_permission_request_deny(bar->pending_.front().request);
      g_object_unref(bar->pending_.front().request);
      bar->pending_.pop_front();
      bar->show_next();
    }
  });
}

// Settles the question on show, then the waiting ones this answer decides. An empty queue means
// the question was dropped before the response came.
void PermissionBar::answer_current(bool allowed) {
  if (pending_.empty()) return;
  // Taken out first, so that the loop below sees only the later questions.
  Pending p = std::move(pending_.front());
  pending_.pop_front();
  std::vector<std::string> remembered;
  // A request for the screen leaves this list empty, and then nothing is stored.
  std::copy_if(p.kinds.begin(), p.kinds.end(), std::back_inserter(remembered), is_remembered);
  if (!remembered.empty()) permissions_.remember(p.origin, remembered, allowed);
  allowed ? webkit_permission_request_allow(p.request) : webkit_permission_request_deny(p.request);
  g_object_unref(p.request);
  // Later questions of the same kind may have their answer now.
  std::deque<Pending> still;
  // Suppose the camera was just allowed. A waiting request for the camera is allowed now; one for
  // camera and microphone, with no answer for the microphone, stays in the queue in its old order.
  // A block of either kind denies it, whatever the other says.
  for (auto& q : pending_) {
    bool all = true, any_blocked = false;
    for (const auto& k : q.kinds) {
      const auto answer = is_remembered(k) ? permissions_.decision(q.origin, k) : std::nullopt;
      all = all && answer == true;
      any_blocked = any_blocked || answer == false;
    }
    if (any_blocked || all) {
      any_blocked ? webkit_permission_request_deny(q.request) : webkit_permission_request_allow(q.request);
      g_object_unref(q.request);
    } else {
      still.push_back(std::move(q));
    }
  }
  pending_ = std::move(still);
  // Shows the new front, or hides the bar when nothing is left.
  show_next();
}

}  // namespace sorvani::shell::gtk
