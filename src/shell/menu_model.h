#pragma once
// A menu bar as plain data; the shell turns it into the native one.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/window.h"

namespace sorvani::shell {

// Standard items: the platform titles and performs them.
enum class NativeItem {
  Copy,
  Cut,
  Paste,
  Undo,
  Redo,
  SelectAll,
  Separator,
  FullScreen,
  Minimize,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
};

struct CustomItem {
  std::string id;
  std::string title;
  std::optional<std::string> accelerator;  // "CmdOrCtrl+Shift+L"
  bool enabled = true;
  bool checked = false;
};

struct Submenu;
using MenuEntry = std::variant<CustomItem, NativeItem, Submenu>;

struct Submenu {
  std::string title;
  bool enabled = true;
  std::vector<MenuEntry> entries;
};

struct Menu {
  std::vector<Submenu> submenus;
};

// A key combination ("CmdOrCtrl+Shift+L") that raises the menu event `id` in
// its window, also when the window has no menu bar.
struct Shortcut {
  std::string accelerator;
  std::string id;
};

// A custom item chosen, or its accelerator pressed, in a window.
struct MenuEvent {
  std::string id;
  std::shared_ptr<Window> window;
};

}  // namespace sorvani::shell
