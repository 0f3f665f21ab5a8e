#pragma once
// The count of unread items the site shows, on the desktop: on the launcher
// entry (the com.canonical.Unity.LauncherEntry signal, which the docks of
// Ubuntu, KDE Plasma and others read) and beside the tray icon. The count a
// page gives through the Badging API wins over the one in its title.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sorvani::shell::gtk {

class UnreadBadge {
 public:
  using ShowOnTray = std::function<void(std::optional<std::uint32_t> count)>;

  // `desktop_file_id`: the program's desktop entry, "com.mivo.sorvani.desktop".
  UnreadBadge(std::string desktop_file_id, ShowOnTray show_on_tray);

  // Main thread. Follows the count at the start of the titles of `view`'s
  // pages ("(3) Inbox"), for pages of the site only: another site's title is
  // not the site's. `own_site` tells an address of the site.
  void follow_titles(WebKitWebView* view, std::function<bool(const std::string& uri)> own_site);
  // Main thread. The count in the main window's title, none when it has none.
  void title_count(std::optional<std::uint32_t> count);
  // Main thread. The page's own count; 0 clears the badge, until the page or
  // its title gives a count again.
  void page_count(std::uint32_t count);

 private:
  void publish();

  std::string app_uri_;
  std::string object_path_;
  ShowOnTray show_on_tray_;
  std::optional<std::uint32_t> title_;
  std::optional<std::uint32_t> page_;
  std::optional<std::optional<std::uint32_t>> shown_;  // what the desktop was last told
};

}  // namespace sorvani::shell::gtk
