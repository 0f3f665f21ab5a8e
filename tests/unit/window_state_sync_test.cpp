// Carrying saved states onto windows and reading them back.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fake_shell.h"
#include "window_state/window_sync.h"

namespace {

using namespace sorvani;
using namespace sorvani::window_state;
using sorvani::testing::FakeWindow;
using Calls = std::vector<std::string>;

// The scale defaults to 1, where physical pixels and logical units are the same number, so only
// tests about scaling need to pass it.
shell::Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale = 1) {
  return {x, y, w, h, scale};
}

// The left and top edges are inclusive, the right and bottom exclusive: a monitor 1920 wide at x 0
// covers 0 to 1919. Monitors placed side by side therefore never both claim a point.
TEST(MonitorContains, LeftAndTopEdgesAreInside) {
  const struct {
    shell::Monitor monitor;
    std::int32_t x, y;
    bool inside;
  } cases[] = {
      {monitor(0, 0, 1920, 1080), 0, 0, true},
      {monitor(0, 0, 1920, 1080), 1919, 1079, true},
      {monitor(0, 0, 1920, 1080), 1920, 500, false},
      {monitor(0, 0, 1920, 1080), 500, 1080, false},
      {monitor(0, 0, 1920, 1080), -1, 500, false},
      {monitor(0, 0, 1920, 1080), 500, -1, false},
      {monitor(-1920, -200, 1920, 1080), -1920, -200, true},
      {monitor(-1920, -200, 1920, 1080), 0, 0, false},
      // x + width is past the 32-bit range.
      {monitor(INT32_MAX - 100, 0, 4000000000u, 10), INT32_MAX, 5, true},
      {monitor(INT32_MIN, INT32_MIN, UINT32_MAX, UINT32_MAX), INT32_MAX - 1, INT32_MAX - 1, true},
      {monitor(INT32_MIN, INT32_MIN, UINT32_MAX, UINT32_MAX), INT32_MAX, 0, false},
  };
  // The last two rows pin the exclusive edge at the limit of the type: INT32_MIN + UINT32_MAX is
  // exactly INT32_MAX, so INT32_MAX - 1 is inside and INT32_MAX is not. Summed in 32 bits, the far
  // edge would wrap in the INT32_MAX - 100 row.
  for (const auto& c : cases)
    EXPECT_EQ(monitor_contains(c.monitor, c.x, c.y), c.inside)
        << "(" << c.x << ", " << c.y << ") in monitor at (" << c.monitor.x << ", " << c.monitor.y << ")";
}

// A window on one 1920x1080 monitor with a scale of 2, not yet shown.
std::shared_ptr<FakeWindow> hidpi_window() {
  // Each case builds its own window, because the fake records its calls and keeps its state; a
  // shared one would carry both into the next case.
  auto window = std::make_shared<FakeWindow>("mivo");
  window->monitor = monitor(0, 0, 1920, 1080, 2);
  // The current monitor has to be set before it is copied into the list. The second monitor starts
  // at x 1920, where the first ends, and has a scale of 1, so in logical units it is the larger:
  // 1280 x 1024 against 960 x 540.
  window->monitors = {*window->monitor, monitor(1920, 0, 1280, 1024)};
  return window;
}

// The maximized, visible and decorated values are the opposite of the fake's starting state, so a
// request that was made, or wrongly made, shows up on the window. The place lies on the first
// monitor.
const SavedWindowState kSaved{.width = 800,
                              .height = 600,
                              .x = 100,
                              .y = 50,
                              .maximized = true,
                              .visible = true,
                              .decorated = false,
                              .fullscreen = false};

// The call lists are compared whole, so they fix the order of the requests as well as their
// presence. With all kinds selected the monitors are asked for once, serving both the size and the
// position.
TEST(ApplySavedState, SetsWhatTheKindsSelect) {
  const struct {
    StateKinds kinds;
    Calls calls;
  } cases[] = {
      {ALL_STATE_KINDS,
       {"set_decorations", "available_monitors", "set_inner_size", "set_outer_position", "maximize", "set_fullscreen"}},
      {SIZE, {"available_monitors", "set_inner_size"}},
      {POSITION, {"available_monitors", "set_outer_position"}},
      {MAXIMIZED, {"maximize"}},
      {DECORATIONS, {"set_decorations"}},
      {FULLSCREEN, {"set_fullscreen"}},
      {VISIBLE, {}},  // showing is the keeper's, after the rest
  };
  for (const auto& c : cases) {
    auto window = hidpi_window();
    ASSERT_TRUE(apply_saved_state(*window, kSaved, c.kinds));
    EXPECT_EQ(window->calls, c.calls) << "kinds " << c.kinds;
    // The saved state says visible, yet the window must stay hidden even when VISIBLE is selected.
    EXPECT_FALSE(window->visible);
  }

  auto window = hidpi_window();
  ASSERT_TRUE(apply_saved_state(*window, kSaved, ALL_STATE_KINDS));
  EXPECT_EQ(window->size.width, 1600u);  // logical size on a monitor scaled by 2
  EXPECT_EQ(window->size.height, 1200u);
  // Unlike the size, the position is not multiplied by the scale: a saved 100, 50 arrives as 100,
  // 50.
  EXPECT_EQ(window->position.x, 100);
  EXPECT_EQ(window->position.y, 50);
  EXPECT_TRUE(window->maximized);
  EXPECT_FALSE(window->decorated);
}

TEST(ApplySavedState, PlacesTheWindowOnlyOnAnAttachedMonitor) {
  const struct {
    std::int32_t x, y;
    bool placed;
  } cases[] = {
      {1920, 0, true},   // left and top edge of the second monitor
      {3200, 0, false},  // right edge of the second monitor
      {-5, 100, false},
      {100, 1080, false},  // below the first, beside the second's bottom
      {kUnknownPlace, kUnknownPlace, false},
  };
  for (const auto& c : cases) {
    auto window = hidpi_window();
    // A marker that matches no case's coordinates, so a window that was left where it stood can be
    // told from one that was moved.
    window->position = {7, 8};
    SavedWindowState saved = kSaved;
    saved.x = c.x;
    saved.y = c.y;
    ASSERT_TRUE(apply_saved_state(*window, saved, ALL_STATE_KINDS));
    EXPECT_EQ(window->position.x, c.placed ? c.x : 7) << c.x << ", " << c.y;
    EXPECT_EQ(window->position.y, c.placed ? c.y : 8) << c.x << ", " << c.y;
    // The width is 800 x 2 even in the row that places the window on the second monitor, whose
    // scale is 1.
    EXPECT_EQ(window->size.width, 1600u) << "the size applies either way";
  }
}

// A saved false for maximized sends no request at all, hence the empty call list. Full screen
// differs: its false is still sent, as the FULLSCREEN row of the kinds test shows.
TEST(ApplySavedState, ASavedFalseNeverUnmaximizes) {
  auto window = hidpi_window();
  window->maximized = true;
  SavedWindowState saved = kSaved;
  saved.maximized = false;
  ASSERT_TRUE(apply_saved_state(*window, saved, MAXIMIZED));
  EXPECT_TRUE(window->maximized);
  EXPECT_EQ(window->calls, Calls{});
}

// The failing call is itself recorded, so it ends the list. Position, maximize and full screen are
// never asked for, and the decorations already set are not put back. The window's own error
// message reaches the caller unchanged.
TEST(ApplySavedState, StopsAtTheFirstFailingRequest) {
  auto window = hidpi_window();
  window->failing = {"set_inner_size"};
  auto applied = apply_saved_state(*window, kSaved, ALL_STATE_KINDS);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error_message(), "set_inner_size failed");
  EXPECT_EQ(window->calls, (Calls{"set_decorations", "available_monitors", "set_inner_size"}));
}

// A size that could never have been a real window's is skipped as if it were
// not saved; the rest of the entry still applies. The monitors of
// hidpi_window() are at most 1280 x 1024 logical units.
TEST(ApplySavedState, SkipsASizeNoWindowCouldHave) {
  // NaN needs its own rows because every ordered comparison with it is false, so a check that only
  // rejects values below a minimum or above a maximum would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double width, height;
    bool applied;
  } cases[] = {
      {nan, 600, false},  {800, nan, false},  {inf, 600, false},  {-inf, 600, false},  {800, inf, false},
      {-800, 600, false}, {0.4, 600, false},  {800, 0.4, false},  {1, 600, false},     {49.9, 600, false},
      {0, 0, false},      {1281, 600, false}, {800, 1025, false}, {1e308, 600, false}, {800, 1e9, false},
      {50, 50, true},     {1280, 1024, true}, {800.5, 600, true},
  };
  // The limits are inclusive: 50 and 1280 x 1024 apply, while 49.9, 1281 and 1025 do not. One bad
  // dimension is enough to drop the whole size, and a fraction such as 800.5 is accepted.
  for (const auto& c : cases) {
    auto window = hidpi_window();
    SavedWindowState saved = kSaved;
    saved.width = c.width;
    saved.height = c.height;
    ASSERT_TRUE(apply_saved_state(*window, saved, ALL_STATE_KINDS));
    const std::string which = std::to_string(c.width) + " x " + std::to_string(c.height);
    const bool sized = std::find(window->calls.begin(), window->calls.end(), "set_inner_size") != window->calls.end();
    EXPECT_EQ(sized, c.applied) << which;
    if (!c.applied) {
      // 1200 x 780 is the size the fake starts with, as hidpi_window() sets none. A change of that
      // default must be matched here.
      EXPECT_EQ(window->size.width, 1200u) << which;
      EXPECT_EQ(window->size.height, 780u) << which;
    }
    EXPECT_EQ(window->position.x, 100) << which;
    EXPECT_TRUE(window->maximized) << which;
    EXPECT_FALSE(window->decorated) << which;
  }
}

// This window is built without hidpi_window(), so no monitor limits the size. The two widths lie
// on either side of the cap, and the list of monitors is asked for in both cases.
TEST(ApplySavedState, WithoutKnownMonitorsOnlyAFixedCapBoundsTheSize) {
  for (const auto& [width, applied] : {std::pair{99999.0, true}, std::pair{100001.0, false}}) {
    FakeWindow window("mivo");
    SavedWindowState saved = kSaved;
    saved.width = width;
    ASSERT_TRUE(apply_saved_state(window, saved, SIZE));
    EXPECT_EQ(window.calls, applied ? (Calls{"available_monitors", "set_inner_size"}) : Calls{"available_monitors"})
        << width;
  }
}

// Reading reverses the scaling done when applying: 1600 / 2 = 800 and 1000 / 2 = 500. The place is
// copied as it is, and x = -30 is reported although it lies off the monitor; only refresh_entry
// judges whether a place is worth keeping.
TEST(ReadLiveState, MeasuresInLogicalUnits) {
  auto window = hidpi_window();
  window->size = {1600, 1000};
  window->position = {-30, 40};
  window->fullscreen = true;
  auto live = read_live_state(*window, ALL_STATE_KINDS);
  ASSERT_TRUE(live) << live.error_message();
  EXPECT_EQ(*live, (SavedWindowState{.width = 800,
                                     .height = 500,
                                     .x = -30,
                                     .y = 40,
                                     .maximized = false,
                                     .visible = false,
                                     .decorated = true,
                                     .fullscreen = true}));

  // Only what the kinds select is read; the rest keeps the defaults.
  window->calls.clear();
  auto sized = read_live_state(*window, SIZE);
  ASSERT_TRUE(sized);
  EXPECT_EQ(*sized, (SavedWindowState{.width = 800, .height = 500}));
  // The monitor is asked for as well, because its scale is needed to turn the physical size into
  // logical units.
  EXPECT_EQ(window->calls, (Calls{"current_monitor", "inner_size"}));

  // A Wayland compositor's window: its place is not known.
  window->place_known = false;
  // An unknown place counts as a successful read, carried by kUnknownPlace in both coordinates,
  // not as an error.
  auto unplaced = read_live_state(*window, POSITION);
  ASSERT_TRUE(unplaced);
  EXPECT_EQ(*unplaced, (SavedWindowState{.x = kUnknownPlace, .y = kUnknownPlace}));

  window->failing = {"is_decorated"};
  auto failed = read_live_state(*window, ALL_STATE_KINDS);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error_message(), "is_decorated failed");
}

// Size and place differ in every number from the 800 x 600 at 100, 50 that the loop's window
// yields, so each field of a result shows whether it was kept or read afresh.
const SavedWindowState kOld{.width = 1000, .height = 700, .x = 10, .y = 20};

// Size and place are judged separately: a bad size keeps the old size but still takes the new
// place, and the reverse. A maximized or full-screen window keeps both, even when its flag is not
// among the kinds. The fake starts hidden, so rows that select VISIBLE expect false.
TEST(RefreshEntry, KeepsTheLastGoodSizeAndPlace) {
  const struct {
    const char* what;
    std::function<void(FakeWindow&)> arrange;
    StateKinds kinds;
    SavedWindowState expected;
  } cases[] = {
      {"a normal window",
       [](FakeWindow&) {},
       ALL_STATE_KINDS,
       {.width = 800, .height = 600, .x = 100, .y = 50, .visible = false}},
      {"maximized: only the flag",
       [](FakeWindow& w) { w.maximized = true; },
       ALL_STATE_KINDS,
       {.width = 1000, .height = 700, .x = 10, .y = 20, .maximized = true, .visible = false}},
      {"full screen: only the flag",
       [](FakeWindow& w) {
         w.fullscreen = true;
         // This would read as 1920 x 1080 logical units and replace the saved 1000 x 700 if full
         // screen were not taken into account.
         w.size = {3840, 2160};
       },
       ALL_STATE_KINDS,
       {.width = 1000, .height = 700, .x = 10, .y = 20, .visible = false, .fullscreen = true}},
      {"maximized, size without the flag kind",
       [](FakeWindow& w) { w.maximized = true; },
       SIZE | POSITION,
       {.width = 1000, .height = 700, .x = 10, .y = 20}},
      {"width 0",
       [](FakeWindow& w) {
         // The height alone would read as a good 600, yet 700 is expected: width and height are
         // kept or replaced together.
         w.size = {0, 1200};
       },
       ALL_STATE_KINDS,
       {.width = 1000, .height = 700, .x = 100, .y = 50, .visible = false}},
      {"height 0",
       [](FakeWindow& w) {
         w.size = {1600, 0};
       },
       ALL_STATE_KINDS,
       {.width = 1000, .height = 700, .x = 100, .y = 50, .visible = false}},
      // 98 physical pixels at a scale of 2: below the least size restored.
      {"height 49",
       [](FakeWindow& w) {
         w.size = {1600, 98};
       },
       ALL_STATE_KINDS,
       {.width = 1000, .height = 700, .x = 100, .y = 50, .visible = false}},
      {"outside its monitor",
       [](FakeWindow& w) {
         // This point is on the second monitor, but the window's current monitor is still the
         // first, whose right edge is exclusive. Refreshing checks against the current monitor,
         // whereas applying accepts any attached one.
         w.position = {1920, 50};
       },
       ALL_STATE_KINDS,
       {.width = 800, .height = 600, .x = 10, .y = 20, .visible = false}},
      {"on its monitor's top left corner",
       [](FakeWindow& w) {
         // Zero is a valid place, not a sign that nothing was read.
         w.position = {0, 0};
       },
       ALL_STATE_KINDS,
       {.width = 800, .height = 600, .x = 0, .y = 0, .visible = false}},
      // An old place from another display server is not kept.
      {"a place nobody is told",
       [](FakeWindow& w) { w.place_known = false; },
       ALL_STATE_KINDS,
       {.width = 800, .height = 600, .x = kUnknownPlace, .y = kUnknownPlace, .visible = false}},
      {"no current monitor: scale 1, place kept",
       [](FakeWindow& w) { w.monitor.reset(); },
       ALL_STATE_KINDS,
       {.width = 1600, .height = 1200, .x = 10, .y = 20, .visible = false}},
      {"monitor query fails after the position", [](FakeWindow& w) { w.failing = {"current_monitor"}; }, POSITION,
       kOld},
      {"flags only",
       [](FakeWindow& w) {
         w.fullscreen = true;
         w.decorated = false;
       },
       FULLSCREEN | DECORATIONS | VISIBLE,
       {.width = 1000, .height = 700, .x = 10, .y = 20, .visible = false, .decorated = false, .fullscreen = true}},
  };
  for (const auto& c : cases) {
    auto window = hidpi_window();
    window->size = {1600, 1200};
    window->position = {100, 50};
    // The arrangement runs after the common size and place are set, so it can override them.
    // Without a current monitor, for instance, 1600 x 1200 is divided by 1 instead of 2.
    c.arrange(*window);
    SavedWindowState entry = kOld;
    auto refreshed = refresh_entry(entry, *window, c.kinds);
    // Success is expected in every row, including the one whose monitor query fails: there the
    // place cannot be checked, so the old one stays and no error is returned.
    EXPECT_TRUE(refreshed) << c.what << ": " << (refreshed ? "" : refreshed.error_message());
    EXPECT_EQ(entry, c.expected) << c.what;
  }
}

// The entry is updated in place as values are read, so after an error it may hold a mixture: here
// the new flags beside the old size and place. A caller that needs all or nothing has to refresh a
// copy.
TEST(RefreshEntry, AFailureKeepsWhatWasReadBeforeIt) {
  auto window = hidpi_window();
  window->maximized = true;
  window->fullscreen = true;
  window->failing = {"inner_size"};
  SavedWindowState entry = kOld;
  auto refreshed = refresh_entry(entry, *window, ALL_STATE_KINDS);
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error_message(), "inner_size failed");
  EXPECT_EQ(
      entry,
      (SavedWindowState{
          .width = 1000, .height = 700, .x = 10, .y = 20, .maximized = true, .visible = false, .fullscreen = true}));
  EXPECT_EQ(window->calls.back(), "inner_size") << "nothing is asked after the failure";
}

}  // namespace
