/*
 * Finds text in a web page through WebKit's find controller, with a search bar that is built the
 * first time it is opened. Typing starts a count and a search together; the count comes back later
 * as a signal. The controller does not say which match is current, so the position is tracked here
 * and moved along with each step. Closing the bar ends the search and returns the focus to the
 * page. The bar can be destroyed before this object, so its widget pointers are cleared then and
 * tested before use.
 */
#include "shell/gtk/find_bar.h"

#include <string>

#include "shell/gtk/main_thread.h"
#include "shell/gtk/view_bar.h"
#include "util/translation.h"

namespace sorvani::shell::gtk {
namespace {

// The count and the search must be given the same options, or the total would not fit the matches
// stepped through. Wrapping round is also what step() assumes.
constexpr guint32 kOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
constexpr guint kMaxMatches = 10000;

// The button shows only a picture, so its name serves both as the tooltip and as the text for
// assistive tools. `self` is passed as a plain pointer, which is why the destructor disconnects
// the buttons.
GtkWidget* icon_button(const char* icon, const char* name, GCallback clicked, gpointer self) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, name);
  atk_object_set_name(gtk_widget_get_accessible(button), name);
  gtk_widget_set_can_focus(button, FALSE);  // the focus stays in the entry
  g_signal_connect(button, "clicked", clicked, self);
  return button;
}

}  // namespace

FindBar::FindBar(WebKitWebView* view) : view_(view), finder_(webkit_web_view_get_find_controller(view)) {
  g_signal_connect(finder_, "counted-matches", G_CALLBACK(on_counted), this);
  g_signal_connect(finder_, "failed-to-find-text", G_CALLBACK(on_failed), this);
}

// False when the view is not in a box; nothing has been made then, and the next open() tries
// again.
bool FindBar::make() {
  GtkBox* box = box_of_view(view_);
  if (!box) return false;
  bar_ = gtk_search_bar_new();
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_), TRUE);
  entry_ = gtk_search_entry_new();
  atk_object_set_name(gtk_widget_get_accessible(entry_), tr("Find in page"));
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 30);
  count_ = gtk_label_new("");
  // Room for 12 characters, so that the buttons beside it stay put as short counts change.
  gtk_label_set_width_chars(GTK_LABEL(count_), 12);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(row), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), count_, FALSE, FALSE, 0);
  previous_ = icon_button("go-up-symbolic", tr("Previous match"), G_CALLBACK(+[](GtkButton*, gpointer self) {
                            guarded("find", [&] { static_cast<FindBar*>(self)->step(false); });
                          }),
                          this);
  next_ = icon_button("go-down-symbolic", tr("Next match"), G_CALLBACK(+[](GtkButton*, gpointer self) {
                        guarded("find", [&] { static_cast<FindBar*>(self)->step(true); });
                      }),
                      this);
  gtk_box_pack_start(GTK_BOX(row), previous_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), next_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(bar_), row);
  // The entry sits in a row inside the bar, not directly in it, so the bar has to be told which
  // entry is its own.
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar_), GTK_ENTRY(entry_));
  // Must come before the flag below, which would make this call skip the bar and leave its
  // contents hidden.
  gtk_widget_show_all(bar_);
  // Hidden while closed: a closed search bar still asks for its full width,
  // which would keep the window from being narrower than the bar.
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_widget_hide(bar_);
  gtk_box_pack_end(box, bar_, FALSE, FALSE, 0);

  g_signal_connect(entry_, "search-changed", G_CALLBACK(on_changed), this);
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(on_entry_key), this);
  g_signal_connect(bar_, "notify::search-mode-enabled", G_CALLBACK(on_mode), this);
  // The bar may be destroyed before this object (the window goes first);
  // then there is nothing left to disconnect from.
  g_signal_connect(bar_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* bar = static_cast<FindBar*>(self);
                     // The children go with the bar, so all the pointers are cleared together. A
                     // later open() then builds a new bar.
                     bar->bar_ = bar->entry_ = bar->count_ = bar->previous_ = bar->next_ = nullptr;
                   }),
                   this);
  return true;
}

FindBar::~FindBar() {
  g_signal_handlers_disconnect_by_data(finder_, this);
  // The count label has no handlers, so it is not in the list.
  for (GtkWidget* widget : {bar_, entry_, previous_, next_})
    if (widget) g_signal_handlers_disconnect_by_data(widget, this);
}

// Also serves a bar that is already open: the focus returns to the entry with its text selected,
// so typing replaces it.
void FindBar::open() {
  if (!bar_ && !make()) return;
  gtk_widget_show(bar_);
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), TRUE);
  gtk_widget_grab_focus(entry_);
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

void FindBar::on_changed(GtkSearchEntry*, gpointer self) {
  guarded("find", [&] {
    auto* bar = static_cast<FindBar*>(self);
    if (!bar->entry_) return;
    const char* text = gtk_entry_get_text(GTK_ENTRY(bar->entry_));
    // Until the new count arrives the total is 0, which keeps step() from moving through the
    // matches of the old text.
    bar->total_ = bar->current_ = 0;
    if (!text || !*text) {
      webkit_find_controller_search_finish(bar->finder_);
      gtk_label_set_text(GTK_LABEL(bar->count_), "");
      return;
    }
    // The search goes to the first match; the count follows on its own.
    bar->current_ = 1;
    webkit_find_controller_count_matches(bar->finder_, text, kOptions, kMaxMatches);
    webkit_find_controller_search(bar->finder_, text, kOptions, kMaxMatches);
  });
}

// Enter goes to the next match, Shift+Enter to the previous.
gboolean FindBar::on_entry_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  // The main Enter key, the one on the keypad and the ISO one count alike. Other keys go on to the
  // entry; these stop here.
  if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter && event->keyval != GDK_KEY_ISO_Enter)
    return FALSE;
  const bool back = (event->state & GDK_SHIFT_MASK) != 0;
  guarded("find", [&] { static_cast<FindBar*>(self)->step(!back); });
  return TRUE;
}

// Follows the controller's wrapping. With 5 matches, forward from 4 gives 4 % 5 + 1 = 5 and from 5
// gives 5 % 5 + 1 = 1; back from 1 gives 5. A total of 0 returns first, so the remainder never
// divides by zero.
void FindBar::step(bool forward) {
  if (total_ == 0) return;
  if (forward) {
    current_ = current_ % total_ + 1;
    webkit_find_controller_search_next(finder_);
  } else {
    current_ = current_ <= 1 ? total_ : current_ - 1;
    webkit_find_controller_search_previous(finder_);
  }
  show_count();
}

void FindBar::on_counted(WebKitFindController*, guint count, gpointer self) {
  guarded("find", [&] {
    auto* bar = static_cast<FindBar*>(self);
    bar->total_ = count;
    // Keeps the position within the new total. After typing it is 1: a count of 7 leaves it at 1,
    // and a count of 0 makes it 0. A position past the end goes back to the first match.
    if (bar->current_ > count || bar->current_ == 0) bar->current_ = count > 0 ? 1 : 0;
    bar->show_count();
  });
}

void FindBar::on_failed(WebKitFindController*, gpointer self) {
  guarded("find", [&] {
    auto* bar = static_cast<FindBar*>(self);
    bar->total_ = bar->current_ = 0;
    bar->show_count();
  });
}

// The controller's signals can arrive after the bar is destroyed or the text cleared. The first
// leaves nothing to write to; the second must show an empty label, not "No matches".
void FindBar::show_count() {
  if (!entry_) return;
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (!text || !*text) {
    gtk_label_set_text(GTK_LABEL(count_), "");
  } else if (total_ == 0) {
    gtk_label_set_text(GTK_LABEL(count_), tr("No matches"));
  } else {
    const std::string shown =
        fill_in(tr("{current} of {total}"), {{"current", std::to_string(current_)}, {"total", std::to_string(total_)}});
    gtk_label_set_text(GTK_LABEL(count_), shown.c_str());
  }
}

// Closed (Escape, the close button): the highlight goes and the page has the focus again.
void FindBar::on_mode(GObject*, GParamSpec*, gpointer self) {
  guarded("find", [&] {
    auto* bar = static_cast<FindBar*>(self);
    // The signal comes for opening as well as closing; only closing goes on from here.
    if (!bar->bar_ || gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar->bar_))) return;
    webkit_find_controller_search_finish(bar->finder_);
    gtk_widget_hide(bar->bar_);
    gtk_widget_grab_focus(GTK_WIDGET(bar->view_));
  });
}

}  // namespace sorvani::shell::gtk
