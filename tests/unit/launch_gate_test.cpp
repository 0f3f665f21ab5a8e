// The gate in front of the system browser for requests that leave the program.

#include <gtest/gtest.h>

#include <chrono>

#include "shell/launch_gate.h"

namespace sorvani::shell {
namespace {

using namespace std::chrono_literals;

TEST(LaunchGate, LetsAFewThroughPerWindowOfTime) {
  LaunchGate gate(3, 1s);
  const LaunchGate::Clock::time_point t0{};
  const struct {
    std::chrono::milliseconds at;
    bool allowed;
  } steps[] = {
      {0ms, true},     {10ms, true},   {20ms, true},
      {30ms, false},                    // a fourth within the second
      {999ms, false},  {1000ms, true},  // the first has left the window
      {1005ms, false}, {1010ms, true}, {1020ms, true},
      {5000ms, true},  // after a quiet spell, the full allowance again
      {5001ms, true},  {5002ms, true}, {5003ms, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at.count());
    EXPECT_EQ(gate.allow(t0 + step.at), step.allowed);
  }
}

TEST(LaunchGate, TellsWhenItOpensAgain) {
  LaunchGate gate(3, 1s);
  const LaunchGate::Clock::time_point t0{};
  EXPECT_EQ(gate.next_open(t0), t0);
  EXPECT_TRUE(gate.idle(t0));
  ASSERT_TRUE(gate.allow(t0));
  ASSERT_TRUE(gate.allow(t0 + 100ms));
  EXPECT_EQ(gate.next_open(t0 + 150ms), t0 + 150ms) << "one more may go at once";
  ASSERT_TRUE(gate.allow(t0 + 200ms));
  EXPECT_FALSE(gate.idle(t0 + 300ms));
  EXPECT_EQ(gate.next_open(t0 + 300ms), t0 + 1000ms);
  EXPECT_FALSE(gate.allow(t0 + 999ms));
  EXPECT_TRUE(gate.allow(gate.next_open(t0 + 999ms)));
  EXPECT_EQ(gate.next_open(t0 + 1000ms), t0 + 1100ms);
  EXPECT_FALSE(gate.idle(t0 + 1999ms));
  EXPECT_TRUE(gate.idle(t0 + 2000ms));
}

}  // namespace
}  // namespace sorvani::shell
