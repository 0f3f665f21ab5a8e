#include <gtest/gtest.h>

#include <map>
#include <set>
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

// Every entry of the program's own in the menu bar does something to its
// window, and only that; ids the menu does not have do nothing.
TEST(Menu, EachOwnEntryCausesItsWindowCallAndOtherIdsNone) {
  const std::map<std::string, std::vector<std::string>> effects = {
      {"close", {"minimize"}},
      {"goto_url", {"eval"}},
      {"Close", {}},  // ids are matched exactly
      {"copy", {}},   // a standard item is the platform's own
  };
  std::set<std::string> in_menu;
  for (const auto& submenu : menu::get_menu().submenus)
    for (const auto& entry : submenu.entries)
      if (const auto* item = std::get_if<shell::CustomItem>(&entry)) in_menu.insert(item->id);
  for (const auto& id : in_menu) EXPECT_TRUE(effects.count(id)) << "the entry " << id << " has no test of its effect";
  for (const auto& [id, calls] : effects) {
    auto window = std::make_shared<testing::FakeWindow>("mivo");
    menu::menu_event_handle({id, window});
    EXPECT_EQ(window->calls, calls) << id;
    if (!calls.empty()) EXPECT_TRUE(in_menu.count(id)) << id << " is not in the menu bar";
  }
  auto window = std::make_shared<testing::FakeWindow>("mivo");
  menu::menu_event_handle({"goto_url", window});
  EXPECT_EQ(window->evaluated(), std::vector<std::string>{"showUrlModal();"});
  menu::menu_event_handle({"close", window});
  EXPECT_TRUE(window->minimized);
}

TEST(Menu, StopsWhenTheWindowCannotBeMinimized) {
  auto window = std::make_shared<testing::FakeWindow>("mivo");
  window->failing = {"minimize"};
  EXPECT_EXIT(menu::menu_event_handle({"close", window}), ::testing::ExitedWithCode(1), "can't minimize window");
}

}  // namespace
}  // namespace sorvani
