/*
 * Builds the GTK widgets for a menu description and ties them, and the program's shortcuts, to one
 * window and a set of callbacks. build_menu_bar walks the tree, with build_submenu and build_entry
 * calling each other for nested menus. Custom items forward their id to the callbacks, while
 * native ones go through run_native. What a handler needs sits in a heap target that GLib frees
 * along with the connection. connect_shortcuts adds the keys whose ids the menu lacks, and
 * parse_accelerator turns the key text of both into GTK's form.
 */
#include "shell/gtk/menu_bar.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "shell/gtk/main_thread.h"
#include "util/translation.h"

namespace sorvani::shell::gtk {
namespace {

using SharedActions = std::shared_ptr<const MenuActions>;

// One for each connected item. The weak window keeps a menu item from prolonging the window's
// life, while the actions are shared by the whole bar. The id is empty for native items, and
// `native` is not read for custom ones.
struct ItemTarget {
  SharedActions actions;
  std::weak_ptr<Window> window;
  std::string id;
  NativeItem native;
};

void free_target(gpointer data, GClosure*) { delete static_cast<ItemTarget*>(data); }

// Does nothing once the window is gone, even for Quit and the editing commands, which make no use
// of it themselves.
void run_native(const ItemTarget& target) {
  auto window = target.window.lock();
  if (!window) return;
  switch (target.native) {
    case NativeItem::Copy: target.actions->edit(WEBKIT_EDITING_COMMAND_COPY); break;
    case NativeItem::Cut: target.actions->edit(WEBKIT_EDITING_COMMAND_CUT); break;
    case NativeItem::Paste: target.actions->edit(WEBKIT_EDITING_COMMAND_PASTE); break;
    case NativeItem::Undo: target.actions->edit(WEBKIT_EDITING_COMMAND_UNDO); break;
    case NativeItem::Redo: target.actions->edit(WEBKIT_EDITING_COMMAND_REDO); break;
    case NativeItem::SelectAll: target.actions->edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case NativeItem::FullScreen: {
      // A failed query counts as not being full screen, so the item then asks for full screen;
      // only a successful true turns it off.
      auto on = window->is_fullscreen();
      (void)window->set_fullscreen(!(on.ok() && *on));
      break;
    }
    case NativeItem::Minimize:
    case NativeItem::Hide: (void)window->minimize(); break;
    case NativeItem::Quit: target.actions->quit(); break;
    // No Linux meaning: the items stay in the menu and do nothing.
    case NativeItem::HideOthers:
    case NativeItem::ShowAll:
    case NativeItem::Separator: break;
  }
}

void on_native_activate(GtkMenuItem*, gpointer data) {
  guarded("a menu item", [&] { run_native(*static_cast<ItemTarget*>(data)); });
}

// Unlike run_native, this goes ahead when the window is gone: custom_item then receives a null
// window and has to accept one.
void on_custom_activate(GtkMenuItem*, gpointer data) {
  auto* target = static_cast<ItemTarget*>(data);
  guarded("a menu item", [&] { target->actions->custom_item(target->id, target->window.lock()); });
}

// The shortcut points to a string literal, so it stays valid after the struct is gone; null means
// no key is shown.
struct NativeLook {
  std::string title;
  const char* shortcut;  // shown beside the title; the web view handles the keys itself
};

NativeLook native_look(NativeItem item, const std::string& product) {
  switch (item) {
    case NativeItem::Copy: return {tr("Copy"), "<Control>c"};
    case NativeItem::Cut: return {tr("Cut"), "<Control>x"};
    case NativeItem::Paste: return {tr("Paste"), "<Control>v"};
    case NativeItem::Undo: return {tr("Undo"), "<Control>z"};
    case NativeItem::Redo: return {tr("Redo"), "<Control><Shift>z"};
    case NativeItem::SelectAll: return {tr("Select All"), "<Control>a"};
    case NativeItem::FullScreen: return {tr("Toggle Full Screen"), "F11"};
    case NativeItem::Minimize: return {tr("Minimize"), nullptr};
    case NativeItem::Hide: return {fill_in(tr("Hide {product}"), {{"product", product}}), nullptr};
    case NativeItem::HideOthers: return {tr("Hide Others"), nullptr};
    case NativeItem::ShowAll: return {tr("Show All"), nullptr};
    case NativeItem::Quit: return {fill_in(tr("Quit {product}"), {{"product", product}}), "<Control>q"};
    case NativeItem::Separator: return {"", nullptr};
  }
  return {"", nullptr};
}

// Only writes the key into the label. Nothing joins an accelerator group here, so GTK does not
// activate the item when the key is pressed.
void show_shortcut(GtkWidget* item, guint key, GdkModifierType modifiers) {
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
}

GtkWidget* build_submenu(const Submenu& submenu, const SharedActions& actions, const std::shared_ptr<Window>& window,
                         GtkAccelGroup* accelerators);

GtkWidget* build_entry(const MenuEntry& entry, const SharedActions& actions, const std::shared_ptr<Window>& window,
                       GtkAccelGroup* accelerators) {
  if (const auto* custom = std::get_if<CustomItem>(&entry)) {
    GtkWidget* item = custom->checked ? gtk_check_menu_item_new_with_label(custom->title.c_str())
                                      : gtk_menu_item_new_with_label(custom->title.c_str());
    // Set before the handler is connected: making a check item active emits "activate", which
    // would otherwise call custom_item while the menu is still being built.
    if (custom->checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
    gtk_widget_set_name(item, custom->id.c_str());
    gtk_widget_set_sensitive(item, custom->enabled);
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
    // An accelerator that does not parse leaves the item in the menu, without a key.
    if (custom->accelerator && parse_accelerator(*custom->accelerator, key, modifiers))
      gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
    g_signal_connect_data(item, "activate", G_CALLBACK(on_custom_activate),
                          new ItemTarget{actions, window, custom->id, NativeItem::Separator}, free_target,
                          GConnectFlags(0));
    return item;
  }
  if (const auto* native = std::get_if<NativeItem>(&entry)) {
    if (*native == NativeItem::Separator) return gtk_separator_menu_item_new();
    const NativeLook look = native_look(*native, actions->product_name);
    GtkWidget* item = gtk_menu_item_new_with_label(look.title.c_str());
    if (look.shortcut) {
      guint key = 0;
      GdkModifierType modifiers = GdkModifierType(0);
      gtk_accelerator_parse(look.shortcut, &key, &modifiers);
      show_shortcut(item, key, modifiers);
    }
    g_signal_connect_data(item, "activate", G_CALLBACK(on_native_activate),
                          new ItemTarget{actions, window, "", *native}, free_target, GConnectFlags(0));
    return item;
  }
  return build_submenu(std::get<Submenu>(entry), actions, window, accelerators);
}

GtkWidget* build_submenu(const Submenu& submenu, const SharedActions& actions, const std::shared_ptr<Window>& window,
                         GtkAccelGroup* accelerators) {
  GtkWidget* item = gtk_menu_item_new_with_label(submenu.title.c_str());
  gtk_widget_set_sensitive(item, submenu.enabled);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
  for (const auto& entry : submenu.entries)
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_entry(entry, actions, window, accelerators));
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  return item;
}

}  // namespace

// Each part before the last must be a known modifier, and the last is the key name:
// "CmdOrCtrl+Shift+L" becomes GTK's Control and Shift marks followed by a small l. An unknown
// modifier returns false at once and leaves key and modifiers untouched. An unknown key name or an
// empty text makes GTK set key to 0, which gives false as well.
bool parse_accelerator(const std::string& text, guint& key, GdkModifierType& modifiers) {
  std::string gtk_form;
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto plus = rest.find('+');
    // A trailing "+" is the plus key itself.
    std::string_view part = plus == std::string_view::npos || plus + 1 == rest.size() ? rest : rest.substr(0, plus);
    // With "Ctrl+Q", plus is 4, so part is "Ctrl" and rest becomes "Q". In the next round no plus
    // is found, part is all of rest, and the emptied rest marks the last part.
    rest = part.size() == rest.size() ? std::string_view() : rest.substr(plus + 1);
    if (rest.empty()) {
      gtk_form += std::string(part);
      break;
    }
    if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control")
      gtk_form += "<Control>";
    else if (part == "Shift")
      gtk_form += "<Shift>";
    else if (part == "Alt" || part == "Option")
      gtk_form += "<Alt>";
    else if (part == "Super" || part == "Cmd" || part == "Command" || part == "Meta")
      gtk_form += "<Super>";
    else
      return false;
  }
  // Lowers a capital that is the whole key name, either alone in the text or right after a
  // modifier's closing bracket. The last letter of a longer name stays as it is, since the
  // character before it is no bracket.
  if (gtk_form.size() && gtk_form.back() >= 'A' && gtk_form.back() <= 'Z' &&
      (gtk_form.size() == 1 || gtk_form[gtk_form.size() - 2] == '>'))
    gtk_form.back() = static_cast<char>(gtk_form.back() - 'A' + 'a');
  gtk_accelerator_parse(gtk_form.c_str(), &key, &modifiers);
  return key != 0;
}

GtkWidget* build_menu_bar(const Menu& menu, MenuActions actions, const std::shared_ptr<Window>& window,
                          GtkAccelGroup* accelerators) {
  const auto shared = std::make_shared<const MenuActions>(std::move(actions));
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& submenu : menu.submenus)
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_submenu(submenu, shared, window, accelerators));
  return bar;
}

namespace {

// Searches nested submenus to any depth and compares the ids of custom items only, as native items
// have none.
bool menu_has_item(const std::vector<MenuEntry>& entries, const std::string& id) {
  for (const auto& entry : entries) {
    if (const auto* custom = std::get_if<CustomItem>(&entry); custom && custom->id == id) return true;
    if (const auto* submenu = std::get_if<Submenu>(&entry); submenu && menu_has_item(submenu->entries, id)) return true;
  }
  return false;
}

struct ShortcutTarget {
  std::shared_ptr<const MenuActions> actions;
  std::weak_ptr<Window> window;
  std::string id;
};

gboolean on_shortcut(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* target = static_cast<ShortcutTarget*>(data);
  guarded("a shortcut", [&] {
    if (auto window = target->window.lock()) target->actions->custom_item(target->id, window);
  });
  // Reported as handled even when the window is gone or the callback threw, so GTK does not pass
  // the key on.
  return TRUE;
}

}  // namespace

void connect_shortcuts(const std::vector<Shortcut>& shortcuts, const std::optional<Menu>& menu, MenuActions actions,
                       const std::shared_ptr<Window>& window, GtkAccelGroup* accelerators) {
  const auto shared = std::make_shared<const MenuActions>(std::move(actions));
  for (const auto& shortcut : shortcuts) {
    // Skipping ids found in the menu keeps the same action from being bound twice. Without a menu,
    // every shortcut that parses is connected.
    if (menu) {
      bool in_menu = false;
      for (const auto& submenu : menu->submenus) in_menu = in_menu || menu_has_item(submenu.entries, shortcut.id);
      if (in_menu) continue;
    }
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
    if (!parse_accelerator(shortcut.accelerator, key, modifiers)) {
      std::fprintf(stderr, "sorvani: shortcut %s names no key\n", shortcut.accelerator.c_str());
      continue;
    }
    // The accelerator group takes over the floating closure, and the target is deleted when that
    // closure is finalized.
    GClosure* closure = g_cclosure_new(G_CALLBACK(on_shortcut), new ShortcutTarget{shared, window, shortcut.id},
                                       [](gpointer data, GClosure*) { delete static_cast<ShortcutTarget*>(data); });
    gtk_accel_group_connect(accelerators, key, modifiers, GtkAccelFlags(0), closure);
  }
}

}  // namespace sorvani::shell::gtk
