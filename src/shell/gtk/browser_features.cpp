#include "shell/gtk/browser_features.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "shell/gtk/find_bar.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/permission_bar.h"
#include "shell/gtk/site_notifications.h"
#include "shell/gtk/webkit_quirks.h"
#include "util/capture_notice.h"
#include "util/spell_languages.h"

namespace sorvani::shell::gtk {
namespace {

constexpr const char* kContextKey = "sorvani-browser-features";
constexpr const char* kViewKey = "sorvani-view-features";

struct ContextFeatures {
  ContextFeatures(WebKitWebContext* context, const BrowserFeatureOptions& options)
      : permissions(context, (std::filesystem::path(options.data_folder) / "permissions.json").string(),
                    options.is_site_origin),
        notifications(options.notifier, options.raise_windows) {}
  SitePermissions permissions;
  SiteNotifications notifications;
  bool spelling_asked = false;
};

struct ViewFeatures {
  ViewFeatures(WebKitWebView* view, ContextFeatures& features) : find(view), prompts(view, features.permissions) {}
  FindBar find;
  PermissionBar prompts;
};

std::vector<std::string> dictionary_folders() {
  std::vector<std::string> folders = {"/usr/share/hunspell", "/usr/share/myspell", "/usr/share/myspell/dicts"};
  folders.push_back((std::filesystem::path(g_get_user_config_dir()) / "enchant" / "hunspell").string());
  return folders;
}

// Spell-checking in the user's languages. The dictionaries take some 10 MiB
// and a while to load, so they are loaded when the user first types: before
// that there is nothing of theirs to check.
void enable_spell_checking(WebKitWebContext* context) {
  const char* language = std::getenv("LANGUAGE");
  const char* lang = std::getenv("LANG");
  const auto languages =
      spell_languages(language ? language : "", lang ? lang : "", installed_dictionaries(dictionary_folders()));
  if (languages.empty()) {
    std::fprintf(stderr, "sorvani: no spell-checking: no dictionary installed for the user's languages or English\n");
    return;
  }
  std::vector<const gchar*> names;
  for (const auto& name : languages) names.push_back(name.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, names.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

gboolean on_first_key(GtkWidget* widget, GdkEventKey*, gpointer data) {
  auto* features = static_cast<ContextFeatures*>(data);
  if (features->spelling_asked) return FALSE;
  features->spelling_asked = true;
  // Runs before the view takes the key, so that the key is checked too.
  guarded("spell-checking", [&] { enable_spell_checking(webkit_web_view_get_context(WEBKIT_WEB_VIEW(widget))); });
  return FALSE;
}

void print_page(WebKitWebView* view) {
  // Later, from the main loop: the dialog runs a loop of its own, which must
  // not nest inside the key event's handling.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        auto* page = static_cast<WebKitWebView*>(data);
        guarded("printing", [&] {
          GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(page));
          auto operation = take(webkit_print_operation_new(page));
          webkit_print_operation_run_dialog(operation.get(),
                                            gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
        });
        return G_SOURCE_REMOVE;
      },
      g_object_ref(view), g_object_unref);
}

// Runs after the view's own handling, that is only for keys the page left
// alone: a page that takes Control+F (prevents its default) keeps it.
gboolean on_key_not_taken(GtkWidget* widget, GdkEventKey* event, gpointer) {
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers != GDK_CONTROL_MASK) return FALSE;
  const guint key = gdk_keyval_to_lower(event->keyval);
  auto* view = WEBKIT_WEB_VIEW(widget);
  return guarded(
      "a key",
      [&]() -> gboolean {
        if (key == GDK_KEY_f) {
          if (auto* features = static_cast<ViewFeatures*>(g_object_get_data(G_OBJECT(view), kViewKey))) {
            features->find.open();
            return TRUE;
          }
        }
        if (key == GDK_KEY_p) {
          print_page(view);
          return TRUE;
        }
        return FALSE;
      },
      gboolean(FALSE));
}

}  // namespace

void prepare_browser_features(WebKitWebContext* context, BrowserFeatureOptions options) {
  auto* features = new ContextFeatures(context, options);
  g_object_set_data_full(G_OBJECT(context), kContextKey, features,
                         [](gpointer data) { delete static_cast<ContextFeatures*>(data); });
}

void configure_browser_settings(WebKitSettings* settings, bool mock_capture_devices) {
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  // The stand-in devices include a screen; real ones need the desktop.
  if (mock_capture_devices)
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  else
    offer_screen_sharing_where_possible(settings);
}

std::string title_with_capture_state(WebKitWebView* view, std::string_view page_title) {
  // Muted devices are still held open, so they count as in use.
  CaptureInUse in_use;
  in_use.camera = webkit_web_view_get_camera_capture_state(view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE;
  in_use.microphone = webkit_web_view_get_microphone_capture_state(view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE;
  in_use.screen = webkit_web_view_get_display_capture_state(view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE;
  return title_with_capture(page_title, in_use);
}

void attach_browser_features(WebKitWebView* view) {
  auto* context =
      static_cast<ContextFeatures*>(g_object_get_data(G_OBJECT(webkit_web_view_get_context(view)), kContextKey));
  if (!context) return;
  g_object_set_data_full(G_OBJECT(view), kViewKey, new ViewFeatures(view, *context),
                         [](gpointer data) { delete static_cast<ViewFeatures*>(data); });
  // The bars go when the view is destroyed, while the view, its find
  // controller and the bars are all still there to be disconnected from;
  // the view's data would be freed only at its finalization, after them.
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                     g_object_set_data(G_OBJECT(widget), kViewKey, nullptr);
                   }),
                   nullptr);
  context->notifications.watch(view);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_first_key), context);
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key_not_taken), nullptr);
}

}  // namespace sorvani::shell::gtk
