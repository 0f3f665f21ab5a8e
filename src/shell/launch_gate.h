#pragma once
// How often the system browser may be launched for requests that leave the
// program: a page that asks in a loop must not flood the desktop.

#include <chrono>
#include <cstddef>
#include <deque>

namespace sorvani::shell {

class LaunchGate {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LaunchGate(std::size_t per_window = 3, Clock::duration window = std::chrono::seconds(1))
      : per_window_(per_window), window_(window) {}

  // True, and counted, when fewer than `per_window` launches were let through
  // in the `window` before `now`.
  bool allow(Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front() >= window_) recent_.pop_front();
    if (recent_.size() >= per_window_) return false;
    recent_.push_back(now);
    return true;
  }

 private:
  std::size_t per_window_;
  Clock::duration window_;
  std::deque<Clock::time_point> recent_;
};

}  // namespace sorvani::shell
