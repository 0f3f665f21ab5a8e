#pragma once
// The program's one client of the freedesktop notification service on the
// session bus, for the site's notifications and the downloads' notices alike:
// it signs each notice with the program's name and icon, and hands the
// service's answers (an action chosen, a notice closed) to the notice's own
// handlers. The bus is reached on the first notice, and again at the next one
// while it cannot be. Main thread; held in a shared_ptr.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/glib_ptr.h"

namespace sorvani::shell::gtk {

class DesktopNotifier : public std::enable_shared_from_this<DesktopNotifier> {
 public:
  // Ours, never 0. The service's own number comes only with its answer.
  using Id = std::uint64_t;

  struct Notice {
    std::string summary;
    std::string body;                                          // plain text
    std::vector<std::pair<std::string, std::string>> actions;  // key, label
    std::string category;                                      // a hint, when not empty
  };

  struct Failure {
    bool no_service;  // no bus or no service, rather than a notice refused
    std::string why;
  };

  // Each runs from the main loop, never within send() or close(), and none
  // after the notice was closed or has failed.
  struct Handlers {
    std::function<void(const std::string& action)> action;  // the user chose `action`
    std::function<void(guint32 reason)> closed;             // gone from the desktop
    std::function<void(const Failure&)> failed;             // never shown
  };

  // `icon` is the program's icon name, also its desktop entry.
  DesktopNotifier(std::string app_name, std::string icon);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  Id send(Notice notice, Handlers handlers);
  // Takes the notice off the desktop, also one whose sending is under way.
  void close(Id id);
  // Whether the service reports clicks as actions; known once a notice went out.
  bool reports_actions() const { return actions_; }

 private:
  enum class Stage { waiting, sending, shown };
  struct Entry {
    Stage stage = Stage::waiting;
    Notice notice;  // until sent
    Handlers handlers;
    guint32 service_id = 0;
    bool closed = false;  // by us, while sending
  };

  void connect();
  static void on_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_capabilities(GObject* source, GAsyncResult* result, gpointer self);
  void connected(GDBusConnection* bus, GVariant* capabilities, const std::string& why);
  void notify(Id id);
  void sent(Id id, guint32 service_id, const std::string& why);
  void fail(Id id, Failure failure);
  void on_signal(const char* signal, GVariant* parameters);
  void close_on_desktop(guint32 service_id);

  std::string app_name_;
  std::string icon_;
  GObjectPtr<GDBusConnection> bus_;  // once the service answered
  bool connecting_ = false;
  bool markup_ = false;   // the service reads bodies as markup
  bool actions_ = false;  // the service reports clicks as actions
  guint subscription_ = 0;
  Id next_id_ = 1;
  std::map<Id, Entry> entries_;
  std::vector<Id> waiting_;              // for the bus, in the order sent
  std::map<guint32, Id> by_service_id_;  // shown ones
};

}  // namespace sorvani::shell::gtk
