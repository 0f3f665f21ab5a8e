#pragma once
// Find in page: a search bar above the page with the matches counted
// ("2 of 5"), previous and next, through the engine's find controller.
// Matching ignores case and wraps around.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace sorvani::shell::gtk {

class FindBar {
 public:
  // The bar itself is made on first opening.
  explicit FindBar(WebKitWebView* view);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // Shows the bar with its text selected and the focus in it.
  void open();

 private:
  static void on_changed(GtkSearchEntry*, gpointer self);
  static gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static void on_counted(WebKitFindController*, guint count, gpointer self);
  static void on_failed(WebKitFindController*, gpointer self);
  static void on_mode(GObject*, GParamSpec*, gpointer self);
  bool make();
  void step(bool forward);
  void show_count();

  WebKitWebView* view_;
  WebKitFindController* finder_;
  GtkWidget* bar_ = nullptr;
  GtkWidget* entry_ = nullptr;
  GtkWidget* count_ = nullptr;
  GtkWidget* previous_ = nullptr;
  GtkWidget* next_ = nullptr;
  guint total_ = 0;
  guint current_ = 0;  // 1-based; 0 when nothing is found
};

}  // namespace sorvani::shell::gtk
