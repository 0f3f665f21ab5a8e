#pragma once
// Bars above a web view (find, permission questions) are made when first
// needed: most windows never show one, and making them at start-up would
// hold up the first page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace sorvani::shell::gtk {

// The box that holds `view`, where a bar goes packed at the end: above the
// view, below anything packed at the box's start (a menu bar). Null when the
// view is in no box or its box is being destroyed.
inline GtkBox* box_of_view(WebKitWebView* view) {
  GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(view));
  if (!box || !GTK_IS_BOX(box) || gtk_widget_in_destruction(box)) return nullptr;
  return GTK_BOX(box);
}

}  // namespace sorvani::shell::gtk
