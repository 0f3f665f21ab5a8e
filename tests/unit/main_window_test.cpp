#include <gtest/gtest.h>

#include <variant>

#include "app/menu/menu.h"
#include "app/window/build_window.h"
#include "fake_shell.h"
#include "page_scripts/page_scripts.h"

namespace sorvani {
namespace {

config::MivoConfig sample_config() {
  config::MivoConfig config;
  config.windows.push_back({"https://example.org/login", true, false, 1200, 780, true, "web"});
  config.user_agent = {"mac agent", "linux agent", "windows agent"};
  return config;
}

// The first window's settings, never a later one's, and what the program
// decides whatever the configuration says.
TEST(MainWindowOptions, TakesTheFirstWindowAndTheLinuxUserAgent) {
  auto config = sample_config();
  config.windows.push_back({"https://second.example/", false, true, 10, 10, false, "web"});
  auto options = window::main_window_options(config);
  ASSERT_TRUE(options.ok()) << options.error_message();
  EXPECT_EQ(options->label, "mivo");
  EXPECT_EQ(options->start_location, "https://example.org/login");
  EXPECT_EQ(options->width, 1200);
  EXPECT_FALSE(options->fullscreen);
  EXPECT_EQ(options->user_agent, "linux agent");
  EXPECT_FALSE(options->visible);  // shown by the setup step, once placed
  EXPECT_FALSE(options->file_drop_handling);
}

TEST(MainWindowOptions, PageScriptsInOrderAndTheFlagOnlyWhenTransparent) {
  auto config = sample_config();
  auto transparent = window::main_window_options(config);
  ASSERT_TRUE(transparent.ok());
  const std::vector<std::string> four = {std::string(page_scripts::page_ui), std::string(page_scripts::page_events),
                                         std::string(page_scripts::page_style), std::string(page_scripts::page_addons)};
  auto with_flag = four;
  with_flag.emplace_back(page_scripts::title_transparent);
  EXPECT_EQ(transparent->init_scripts, with_flag);
  EXPECT_EQ(std::string(page_scripts::title_transparent).find("window.mivoWindowTitleTransparent = true;"), 0u);

  config.windows[0].transparent = false;
  auto opaque = window::main_window_options(config);
  ASSERT_TRUE(opaque.ok());
  EXPECT_EQ(opaque->init_scripts, four);
  EXPECT_EQ(opaque->title_bar_style, shell::TitleBarStyle::Standard);
}

TEST(MainWindowOptions, UrlTypeLocalKeepsTheLocation) {
  auto config = sample_config();
  config.windows[0] = {"index.html", false, false, 800, 600, true, "local"};
  auto options = window::main_window_options(config);
  ASSERT_TRUE(options.ok());
  EXPECT_EQ(options->start_location, "index.html");
}

TEST(MainWindowOptions, ConfigurationsNoWindowCanBeBuiltFrom) {
  struct Case {
    const char* url_type;
    bool empty;
    const char* message;
  };
  const Case cases[] = {
      {"web", true, "At least one window configuration is required"},
      {"Web", false, "url type can only be web or local"},
      {"file", false, "url type can only be web or local"},
      {"", false, "url type can only be web or local"},
      {"local ", false, "url type can only be web or local"},
  };
  for (const auto& c : cases) {
    auto config = sample_config();
    config.windows[0].url_type = c.url_type;
    if (c.empty) config.windows.clear();
    auto options = window::main_window_options(config);
    ASSERT_FALSE(options.ok()) << c.url_type;
    EXPECT_EQ(options.error_message(), c.message);
  }
}

TEST(BuildWindow, StopsWithTheShellsErrorWhenTheWindowCannotBeBuilt) {
  testing::FakeApp app;
  app.build_fails = true;
  EXPECT_EXIT(window::build_window(app, sample_config()), ::testing::ExitedWithCode(1),
              "Failed to build window: cannot build");
}

TEST(BuildWindow, StopsBeforeCreatingAnythingForABadUrlType) {
  testing::FakeApp app;
  auto config = sample_config();
  config.windows[0].url_type = "Web";
  EXPECT_EXIT(window::build_window(app, config), ::testing::ExitedWithCode(1), "url type can only be web or local");
}

// The bar has one "File" submenu of 17 entries, in this order.
TEST(Menu, FileSubmenuHoldsTheSeventeenEntriesInOrder) {
  using shell::NativeItem;
  const shell::Menu menu = menu::get_menu();
  ASSERT_EQ(menu.submenus.size(), 1u);
  const auto& file = menu.submenus[0];
  EXPECT_EQ(file.title, "File");
  EXPECT_TRUE(file.enabled);
  const std::vector<std::variant<NativeItem, std::string>> expected = {
      NativeItem::Copy,       NativeItem::Cut,        NativeItem::Paste,     NativeItem::Undo,
      NativeItem::Redo,       NativeItem::SelectAll,  NativeItem::Separator, std::string("goto_url"),
      NativeItem::Separator,  NativeItem::FullScreen, NativeItem::Minimize,  NativeItem::Hide,
      NativeItem::HideOthers, NativeItem::ShowAll,    NativeItem::Separator, std::string("close"),
      NativeItem::Quit};
  ASSERT_EQ(file.entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (const auto* id = std::get_if<std::string>(&expected[i])) {
      const auto* item = std::get_if<shell::CustomItem>(&file.entries[i]);
      ASSERT_NE(item, nullptr) << "entry " << i;
      EXPECT_EQ(item->id, *id);
    } else {
      const auto* item = std::get_if<NativeItem>(&file.entries[i]);
      ASSERT_NE(item, nullptr) << "entry " << i;
      EXPECT_EQ(*item, std::get<NativeItem>(expected[i])) << "entry " << i;
    }
  }
  const auto& go = std::get<shell::CustomItem>(file.entries[7]);
  EXPECT_EQ(go.title, "Go to URL...");
  EXPECT_EQ(go.accelerator, "CmdOrCtrl+Shift+L");
  const auto& close = std::get<shell::CustomItem>(file.entries[15]);
  EXPECT_EQ(close.title, "Close Window");
  EXPECT_EQ(close.accelerator, "CmdOrCtrl+W");
}

TEST(Menu, CustomItemsMinimizeOrOpenTheDialogAndOthersDoNothing) {
  auto window = std::make_shared<testing::FakeWindow>("mivo");
  menu::menu_event_handle({"close", window});
  EXPECT_TRUE(window->minimized);
  EXPECT_TRUE(window->evaluated().empty());

  menu::menu_event_handle({"goto_url", window});
  EXPECT_EQ(window->evaluated(), std::vector<std::string>{"showUrlModal();"});

  window->calls.clear();
  menu::menu_event_handle({"Close", window});
  menu::menu_event_handle({"copy", window});
  EXPECT_TRUE(window->calls.empty());
}

TEST(Menu, StopsWhenTheWindowCannotBeMinimized) {
  auto window = std::make_shared<testing::FakeWindow>("mivo");
  window->failing = {"minimize"};
  EXPECT_EXIT(menu::menu_event_handle({"close", window}), ::testing::ExitedWithCode(1), "can't minimize window");
}

}  // namespace
}  // namespace sorvani
