#pragma once
// One instance per user: a second launch hands over to the first, which shows
// its window, and ends. A run driven by WebDriver needs a process of its own,
// so it never hands over; it still takes later launches when it got the name.

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "shell/gtk/glib_ptr.h"

namespace sorvani::shell::gtk {

class SingleInstance {
 public:
  // `launched` runs on the main thread for each later launch handed over here.
  SingleInstance(std::string identifier, bool own_process, std::function<void()> launched);

  // True when a running instance took this launch: this process ends. For a
  // name taken after the early hand-over (shell/early_hand_over.h). A `quiet` launch
  // leaves that instance as it is; any other shows its windows.
  bool hand_over_to_running_instance(bool quiet);
  // The first thing a quitting instance does, before it saves or flushes
  // anything: a launch from now on must not hand over to it.
  void give_up_name();
  // Null when there is no session bus to register on.
  GtkApplication* application() const { return application_.get(); }

  // Starts the program anew, for a launch whose hand-over came while this
  // instance quits.
  static void start_new_instance();

 private:
  bool claim(GApplicationFlags flags);
  static void on_activate(GApplication*, gpointer self);

  std::string identifier_;
  bool own_process_;
  std::function<void()> launched_;
  GObjectPtr<GtkApplication> application_;
};

}  // namespace sorvani::shell::gtk
