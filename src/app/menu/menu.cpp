/*
 * Builds the one-submenu menu bar and acts on the two custom entries, which come back as events
 * matched by id. The "close" text here must stay equal to the one tested in the handler.
 */
#include "app/menu/menu.h"

#include "util/fatal.h"
#include "util/translation.h"

namespace sorvani::menu {

shell::Menu get_menu() {
  using shell::CustomItem;
  using shell::NativeItem;
  const CustomItem close{"close", tr("Close Window"), "CmdOrCtrl+W", true, false};
  const CustomItem goto_url{kGoToUrlId, tr("Go to URL..."), kGoToUrlAccelerator, true, false};

  shell::Submenu file{tr("File"), true, {}};
  file.entries = {
      NativeItem::Copy,       NativeItem::Cut,        NativeItem::Paste,     NativeItem::Undo,
      NativeItem::Redo,       NativeItem::SelectAll,  NativeItem::Separator, goto_url,
      NativeItem::Separator,  NativeItem::FullScreen, NativeItem::Minimize,  NativeItem::Hide,
      NativeItem::HideOthers, NativeItem::ShowAll,    NativeItem::Separator, close,
      NativeItem::Quit,
  };
  return shell::Menu{{std::move(file)}};
}

void menu_event_handle(shell::MenuEvent event) {
  if (event.id == "close") {
    if (!event.window || !event.window->minimize()) fatal("can't minimize window");
  }
  // The shortcut registered at start-up raises this same id, so this branch also runs without a
  // menu bar. An event without a window ends like a failed eval.
  if (event.id == kGoToUrlId) {
    if (!event.window || !event.window->eval("showUrlModal();")) fatal_silent();
  }
}

}  // namespace sorvani::menu
