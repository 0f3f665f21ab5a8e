/*
 * Lists the program's downloads and draws a row for each while there is a window to hold it. The
 * downloader gets its Entry at once, and the entry joins the list in a task posted to the main
 * thread. From then on byte counts cross threads through two atomics, and the end of a download
 * crosses as another posted task. One shared timer redraws the running rows; an ended row has its
 * own timer, which removes it. The state owns the entries and they point back weakly, so a
 * download that outlives the panel reports into nothing.
 */
#include "shell/gtk/downloads_panel.h"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "shell/gtk/engine_environment.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"
#include "util/translation.h"

namespace sorvani::shell::gtk {
namespace {

// How often running rows are redrawn: progress reaches the screen at most
// this often however fast the bytes come.
constexpr guint kTickMilliseconds = 250;
// How long an ended row stays.
constexpr guint kLingerSeconds = 10;

constexpr const char* kFileManager = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

// The units are powers of 1000: 1500000 bytes read as 1.5 MB in an English locale.
std::string size_text(std::uint64_t bytes) {
  GCharPtr text(g_format_size(bytes));
  return text.get();
}

std::string base_name(const std::string& path) {
  GCharPtr name(g_path_get_basename(path.c_str()));
  return name.get();
}

// Empty when the path has no URI, as with a relative one; launch_default() takes an empty URI as
// nothing to do.
std::string file_uri(const std::string& path) {
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? uri.get() : "";
}

// Returns before the application has started. The callback owns the copied URI and needs it only
// to name what failed to open. The launch context gives the application the environment this
// program was given, without the changes made for the engine.
void launch_default(const std::string& uri) {
  if (uri.empty()) return;
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), plain_launch_context().get(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        GCharPtr launched(static_cast<gchar*>(data));
        GError* raw = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &raw)) {
          GErrorPtr error(raw);
          std::fprintf(stderr, "sorvani: cannot open %s: %s\n", launched.get(), error->message);
        }
      },
      g_strdup(uri.c_str()));
}

// Runs `then` with the session bus, or null when there is none.
void with_bus(std::function<void(GDBusConnection*)> then) {
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // The function was moved to the heap to outlast with_bus(); this pointer takes it over and
        // frees it after the one call.
        std::unique_ptr<std::function<void(GDBusConnection*)>> next(
            static_cast<std::function<void(GDBusConnection*)>*>(data));
        auto bus = take(g_bus_get_finish(result, nullptr));
        guarded("the session bus", [&] { (*next)(bus.get()); });
      },
      new std::function<void(GDBusConnection*)>(std::move(then)));
}

// The file manager with the file selected; the folder in the default
// application when no file manager answers on the bus.
void show_in_folder(const std::string& path) {
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  std::string folder_uri = file_uri(folder.get());
  // Both URIs are worked out before the wait for the bus and captured by value, since the caller's
  // path may be gone when the answer comes.
  with_bus([uri = file_uri(path), folder_uri](GDBusConnection* bus) {
    if (!bus) return launch_default(folder_uri);
    const char* items[] = {uri.c_str(), nullptr};
    // The message copies the strings of `items`, so the array may end with this function. The
    // folder's URI goes along on the heap, and the callback frees it whether or not it is needed.
    // A file manager that takes longer than 5 seconds counts as failed, and the folder is opened
    // instead.
    g_dbus_connection_call(
        bus, kFileManager, kFileManagerPath, kFileManager, "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::string> fallback(static_cast<std::string*>(data));
          GError* raw = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
          if (reply) return g_variant_unref(reply);
          GErrorPtr error(raw);
          guarded("showing a folder", [&] { launch_default(*fallback); });
        },
        new std::string(folder_uri));
  });
}

// Whether the pointer is over `widget` (one without a window of its own).
bool pointer_over(GtkWidget* widget) {
  // An unmapped panel has no place on screen, so the pointer cannot be over it.
  if (!widget || !gtk_widget_get_mapped(widget)) return false;
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!window || !pointer) return false;
  int x = 0;
  int y = 0;
  // A widget without a window of its own reports its parent's, and its allocation is in the
  // coordinates of that same window, so the two can be compared directly. The right and bottom
  // edges are outside: with x 0 and width 100, 99 is over the widget and 100 is not.
  gdk_window_get_device_position(window, pointer, &x, &y, nullptr);
  GtkAllocation area;
  gtk_widget_get_allocation(widget, &area);
  return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
}

}  // namespace

// One download, shared by the downloader, which reports through the DownloadProgress methods, and
// the state, which lists it until its row goes. The fields below the atomics are filled in before
// the entry is posted and belong to the main thread afterwards.
struct Entry final : DownloadProgress, std::enable_shared_from_this<Entry> {
  // Any thread.
  void progress(std::uint64_t d, std::uint64_t t) override {
    // Relaxed order is enough, as no other data depends on these numbers. A reader may see a new
    // `done` with an old `total`, which the next redraw puts right.
    done.store(d, std::memory_order_relaxed);
    total.store(t, std::memory_order_relaxed);
  }
  void finished(const std::string& saved) override { end(saved, std::nullopt); }
  void failed(const std::string& reason) override { end("", reason); }
  void end(std::string file, std::optional<std::string> failure);

  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  // Weak, because the state holds the entries strongly and a strong pointer back would keep both
  // alive for good.
  std::weak_ptr<DownloadsPanel::State> state;

  // Main thread from here on.
  std::string name;
  std::function<void()> cancel;
  // Set once and never cleared; it stops redraws and makes a second report of the end do nothing.
  bool ended = false;
  // The saved file, known once the download has ended; empty after a failure.
  std::string path;
  // The byte count and the time of the last speed sample, moved forward together in update().
  std::uint64_t last_done = 0;
  gint64 last_time = 0;
  double speed = 0;  // bytes per second, smoothed
  // The id of the timer that removes the ended row, or 0 when none runs.
  guint linger = 0;
  // The widgets belong to their containers, not to the entry. When the panel goes they go too, so
  // has_row() must be asked before any of them is used.
  GtkWidget* row = nullptr;
  GtkWidget* name_label = nullptr;
  GtkWidget* bar = nullptr;
  GtkWidget* status = nullptr;
  GtkWidget* buttons = nullptr;
};

struct DownloadsPanel::State : std::enable_shared_from_this<DownloadsPanel::State> {
  explicit State(std::shared_ptr<DesktopNotifier> desktop) : notifier(std::move(desktop)) {}
  // The shared timer holds a plain pointer to this object and the weak pointers write into its
  // fields, so all of them are withdrawn before the memory goes. As this touches widgets and
  // timers, the last reference must be dropped on the main thread.
  ~State() {
    if (tick) g_source_remove(tick);
    // The downloader may still hold an entry after this, so its timer does not end with the list.
    for (auto& entry : entries)
      if (entry->linger) g_source_remove(entry->linger);
    if (panel) {
      g_object_remove_weak_pointer(G_OBJECT(panel), reinterpret_cast<gpointer*>(&panel));
      // The rows' buttons point at the entries.
      for (auto& entry : entries)
        if (entry->row) gtk_widget_destroy(entry->row);
    }
    if (window) g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
  }

  // Whether the entry's row is on screen; rows go with the panel's window.
  bool has_row(Entry& entry) {
    // The panel pointer turns null when the panel is destroyed, but the entry's pointers do not.
    // Clearing the row here keeps a destroyed widget from being used or destroyed again.
    if (!panel) entry.row = nullptr;
    return entry.row != nullptr;
  }
  void add(const std::shared_ptr<Entry>& entry);
  void end(const std::shared_ptr<Entry>& entry, std::optional<std::string> failure);
  void remove(Entry* entry);
  void update(Entry& entry, gint64 now);
  void ensure_ticking();
  static gboolean on_tick(gpointer self);
  void notify(const Entry& entry, const std::optional<std::string>& failure);

  std::shared_ptr<DesktopNotifier> notifier;
  GtkWidget* panel = nullptr;   // weak: goes with its window
  GtkWindow* window = nullptr;  // weak
  std::vector<std::shared_ptr<Entry>> entries;
  // The id of the shared redraw timer, or 0 while it is stopped.
  guint tick = 0;
};

// May run on any thread, so it touches no main-thread field itself. The task holds the entry,
// which therefore survives a downloader that lets go right after reporting. The path is stored
// before the state handles the end, because the finished row takes its name from it.
void Entry::end(std::string file, std::optional<std::string> failure) {
  post_to_main([self = shared_from_this(), file = std::move(file), failure = std::move(failure)]() mutable {
    if (auto owner = self->state.lock()) {
      self->path = std::move(file);
      owner->end(self, std::move(failure));
    }
  });
}

namespace {

// The click data holds the entry weakly and is freed with the signal connection, so a button
// neither keeps its entry alive nor acts on one that is gone. The action is a plain function
// pointer: lambdas passed here cannot capture and get all they need from the entry.
GtkWidget* button(const char* label, std::weak_ptr<Entry> entry, void (*action)(Entry&)) {
  GtkWidget* widget = gtk_button_new_with_label(label);
  // Clicks leave the keyboard focus in the page.
  gtk_widget_set_can_focus(widget, FALSE);
  gtk_widget_set_focus_on_click(widget, FALSE);
  struct Click {
    std::weak_ptr<Entry> entry;
    void (*action)(Entry&);
  };
  g_signal_connect_data(
      widget, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
        auto* click = static_cast<Click*>(data);
        guarded("a downloads panel button", [&] {
          // The lock holds the entry through the whole action; Close takes it off the list while
          // still using it.
          if (auto held = click->entry.lock()) click->action(*held);
        });
      }),
      new Click{std::move(entry), action}, [](gpointer data, GClosure*) { delete static_cast<Click*>(data); },
      GConnectFlags(0));
  return widget;
}

void clear_buttons(Entry& entry) {
  // This list is a copy owned by the caller, so destroying the children does not disturb the walk,
  // and it has to be freed afterwards.
  GList* children = gtk_container_get_children(GTK_CONTAINER(entry.buttons));
  for (GList* child = children; child; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(children);
}

void add_button(Entry& entry, const char* label, void (*action)(Entry&)) {
  GtkWidget* widget = button(label, entry.weak_from_this(), action);
  gtk_box_pack_start(GTK_BOX(entry.buttons), widget, FALSE, FALSE, 0);
  // Needed for buttons added when a download ends: the row was shown long before, and a new GTK 3
  // widget starts hidden.
  gtk_widget_show(widget);
}

}  // namespace

// Without a panel the entry is still listed, so that its end is noticed and can be notified. Such
// an entry gets no row later, even if a panel is attached meanwhile.
void DownloadsPanel::State::add(const std::shared_ptr<Entry>& entry) {
  entries.push_back(entry);
  entry->last_time = g_get_monotonic_time();
  if (!panel) return;  // no window: counted, not shown

  entry->row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_margin_start(entry->row, 8);
  gtk_widget_set_margin_end(entry->row, 8);
  gtk_widget_set_margin_top(entry->row, 2);
  gtk_widget_set_margin_bottom(entry->row, 2);
  entry->name_label = gtk_label_new(entry->name.c_str());
  gtk_label_set_ellipsize(GTK_LABEL(entry->name_label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(entry->name_label), 40);
  entry->bar = gtk_progress_bar_new();
  gtk_widget_set_valign(entry->bar, GTK_ALIGN_CENTER);
  gtk_widget_set_hexpand(entry->bar, TRUE);
  // Gives assistive tools the file the bar stands for, as the bar itself has no text.
  atk_object_set_name(gtk_widget_get_accessible(entry->bar), entry->name.c_str());
  entry->status = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(entry->status), 0);
  entry->buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_box_pack_start(GTK_BOX(entry->row), entry->name_label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(entry->row), entry->bar, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(entry->row), entry->status, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(entry->row), entry->buttons, FALSE, FALSE, 0);
  if (entry->cancel)
    add_button(*entry, tr("Cancel"), [](Entry& e) {
      if (!e.ended && e.cancel) e.cancel();
    });
  gtk_box_pack_start(GTK_BOX(panel), entry->row, FALSE, FALSE, 0);
  gtk_widget_show_all(entry->row);
  // The panel is left out of show-all calls, so it has to be shown by name.
  gtk_widget_show(panel);
  // Fills in the status text at once instead of after the first tick. No time has passed since
  // `last_time`, so this takes no speed sample.
  update(*entry, entry->last_time);
  ensure_ticking();
}

void DownloadsPanel::State::update(Entry& entry, gint64 now) {
  if (!has_row(entry) || entry.ended) return;
  const std::uint64_t done = entry.done.load(std::memory_order_relaxed);
  const std::uint64_t total = entry.total.load(std::memory_order_relaxed);
  const double seconds = static_cast<double>(now - entry.last_time) / G_USEC_PER_SEC;
  // Very short spans would make the speed jump, and a span of zero would divide by zero. At the
  // usual tick of 250 ms each call takes a sample.
  if (seconds >= 0.2) {
    // A count that went back gives 0 rather than wrapping round to a huge unsigned number.
    const double recent = static_cast<double>(done - std::min(done, entry.last_done)) / seconds;
    // The first sample is taken whole, so the speed need not climb from zero; later ones weigh
    // 40%. For example, 1000000 bytes in the first 0.25 s give 4000000 per second; 500000 in the
    // next 0.25 s are 2000000 per second, and the shown speed becomes 0.6 * 4000000 + 0.4 *
    // 2000000 = 3200000.
    entry.speed = entry.last_done == 0 && entry.speed == 0 ? recent : 0.6 * entry.speed + 0.4 * recent;
    entry.last_done = done;
    entry.last_time = now;
  }
  const std::string done_text = size_text(done);
  const std::string speed_text = size_text(static_cast<std::uint64_t>(entry.speed));
  std::string text;
  if (total > 0) {
    // Held at 1.0 because more bytes than announced may be reported.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(entry.bar),
                                  std::min(1.0, static_cast<double>(done) / static_cast<double>(total)));
    text = fill_in(tr("{done} of {total}, {speed}/s"),
                   {{"done", done_text}, {"total", size_text(total)}, {"speed", speed_text}});
  } else {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(entry.bar));  // length unknown: a moving bar
    text = fill_in(tr("{done}, {speed}/s"), {{"done", done_text}, {"speed", speed_text}});
  }
  gtk_label_set_text(GTK_LABEL(entry.status), text.c_str());
}

// Safe to call for each new row: a timer that already runs is kept, so rows never add timers of
// their own for redrawing.
void DownloadsPanel::State::ensure_ticking() {
  if (tick) return;
  tick = g_timeout_add(kTickMilliseconds, on_tick, this);
}

gboolean DownloadsPanel::State::on_tick(gpointer self) {
  auto* state = static_cast<State*>(self);
  return guarded(
      "the downloads panel",
      [&] {
        const gint64 now = g_get_monotonic_time();
        bool running = false;
        // Stops the timer once no unfinished download has a row, either because all have ended or
        // because the panel is gone. Clearing the id lets the next add() start it again.
        for (auto& entry : state->entries) {
          state->update(*entry, now);
          running = running || (!entry->ended && state->has_row(*entry));
        }
        if (running) return gboolean(G_SOURCE_CONTINUE);
        state->tick = 0;
        return gboolean(G_SOURCE_REMOVE);
      },
      gboolean(G_SOURCE_CONTINUE));
}

void DownloadsPanel::State::end(const std::shared_ptr<Entry>& entry, std::optional<std::string> failure) {
  // Only the first report counts; a failure after a finish, or the reverse, changes nothing.
  if (entry->ended) return;
  entry->ended = true;
  // Lets go of whatever the callback holds, as there is nothing left to cancel.
  entry->cancel = nullptr;
  // With no window, or one already destroyed, this is false, so the end is still announced by a
  // notification.
  const bool window_active = window && gtk_window_is_active(window);
  if (has_row(*entry)) {
    gtk_widget_hide(entry->bar);
    clear_buttons(*entry);
    if (failure) {
      gtk_label_set_text(GTK_LABEL(entry->status), failure->c_str());
    } else {
      // The file may have been saved under another name than the one the download started with.
      entry->name = base_name(entry->path);
      gtk_label_set_text(GTK_LABEL(entry->name_label), entry->name.c_str());
      const std::string text =
          fill_in(tr("Done, {size}"), {{"size", size_text(entry->done.load(std::memory_order_relaxed))}});
      gtk_label_set_text(GTK_LABEL(entry->status), text.c_str());
      add_button(*entry, tr("Open"), [](Entry& e) { launch_default(file_uri(e.path)); });
      add_button(*entry, tr("Show in folder"), [](Entry& e) { show_in_folder(e.path); });
    }
    add_button(*entry, tr("Close"), [](Entry& e) {
      if (auto state = e.state.lock()) state->remove(&e);
    });
    // The row counts down its seconds only while the pointer is off the
    // panel: one reaching for its buttons does not see it go.
    struct Linger {
      std::weak_ptr<Entry> entry;
      guint left = kLingerSeconds;
    };
    entry->linger = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, 1,
        [](gpointer data) {
          auto* linger = static_cast<Linger*>(data);
          return guarded(
              "the downloads panel",
              [&] {
                auto held = linger->entry.lock();
                auto state = held ? held->state.lock() : nullptr;
                if (!state) return gboolean(G_SOURCE_REMOVE);
                // The count goes down only on seconds when the pointer is elsewhere. With 4
                // seconds off the panel, 3 over it and 6 more off, the count goes from 10 to 6,
                // waits, and reaches 0 after 13 seconds.
                if (!pointer_over(state->panel) && --linger->left == 0) {
                  // Cleared first so that remove() does not remove the timer that is running right
                  // now; the return value ends it.
                  held->linger = 0;
                  state->remove(held.get());
                  return gboolean(G_SOURCE_REMOVE);
                }
                return gboolean(G_SOURCE_CONTINUE);
              },
              gboolean(G_SOURCE_REMOVE));
        },
        new Linger{entry}, [](gpointer data) { delete static_cast<Linger*>(data); });
  } else {
    // Nothing to show, so the entry leaves the list at once. The caller's pointer keeps it alive
    // for the notification below.
    remove(entry.get());
  }
  if (!window_active) notify(*entry, failure);
}

// The pointer is only compared until it is found in the list, so a second removal does nothing.
// The panel is hidden with the last entry.
void DownloadsPanel::State::remove(Entry* entry) {
  const auto it = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.get() == entry; });
  if (it == entries.end()) return;
  auto held = *it;  // alive until the end of this call
  entries.erase(it);
  if (held->linger) g_source_remove(held->linger);
  held->linger = 0;
  if (has_row(*held)) gtk_widget_destroy(held->row);
  held->row = nullptr;
  if (panel && entries.empty()) gtk_widget_hide(panel);
}

// A failure reads like "report.pdf: disk full" and has no actions. After a success, "default" is
// the key for a click on the notification itself and "open" is its button; both open the file. The
// handler keeps its own copy of the path because the entry may be long gone by then.
void DownloadsPanel::State::notify(const Entry& entry, const std::optional<std::string>& failure) {
  DesktopNotifier::Notice notice{failure ? tr("Download failed") : tr("Download finished"),
                                 failure ? entry.name + ": " + *failure : entry.name,
                                 {},
                                 failure ? "transfer.error" : "transfer.complete"};
  DesktopNotifier::Handlers handlers;
  if (!failure) {
    notice.actions = {{"default", tr("Open")}, {"open", tr("Open")}};
    handlers.action = [path = entry.path](const std::string& action) {
      if (action == "open" || action == "default") launch_default(file_uri(path));
    };
  }
  handlers.failed = [](const DesktopNotifier::Failure& failed) {
    std::fprintf(stderr, "sorvani: no desktop notification for a download: %s\n", failed.why.c_str());
  };
  notifier->send(std::move(notice), std::move(handlers));
}

DownloadsPanel::DownloadsPanel(std::shared_ptr<DesktopNotifier> notifier)
    : state_(std::make_shared<State>(std::move(notifier))) {}

DownloadsPanel::~DownloadsPanel() = default;

// Does nothing while a panel exists or when the view is not in a box; downloads are then still
// tracked, without rows. The weak pointers are given the addresses of fields in the state, which
// stays in one place on the heap.
void DownloadsPanel::attach(GtkWidget* view, GtkWindow* window) {
  GtkWidget* parent = gtk_widget_get_parent(view);
  if (state_->panel || !GTK_IS_BOX(parent)) return;
  GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  atk_object_set_name(gtk_widget_get_accessible(panel), tr("Downloads"));
  // Shown only with rows in it, also when the window shows all its widgets.
  gtk_widget_set_no_show_all(panel, TRUE);
  gtk_box_pack_end(GTK_BOX(parent), panel, FALSE, FALSE, 0);
  // The first end-packed child is the lowest: below the web view.
  gtk_box_reorder_child(GTK_BOX(parent), panel, 0);
  state_->panel = panel;
  g_object_add_weak_pointer(G_OBJECT(panel), reinterpret_cast<gpointer*>(&state_->panel));
  state_->window = window;
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&state_->window));
}

// The entry is complete before it is posted and is returned before it has a row. Progress reported
// in between waits in the atomics for the first redraw. The task holds the state weakly, so a
// panel destroyed first is not revived.
std::shared_ptr<DownloadProgress> DownloadsPanel::track(std::string name, std::function<void()> cancel) {
  auto entry = std::make_shared<Entry>();
  entry->state = state_;
  entry->name = std::move(name);
  entry->cancel = std::move(cancel);
  post_to_main([weak = std::weak_ptr<State>(state_), entry] {
    if (auto state = weak.lock()) state->add(entry);
  });
  return entry;
}

}  // namespace sorvani::shell::gtk
