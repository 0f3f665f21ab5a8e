#pragma once
// How often something a page can ask for in a loop may happen: the system
// browser launched for requests that leave the program, a site's
// notifications on the desktop. A page that asks in a loop must not flood the
// desktop.

#include <algorithm>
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

  // When allow() will next say yes: `now` when it would already.
  Clock::time_point next_open(Clock::time_point now) const {
    if (recent_.size() < per_window_) return now;
    // The oldest of the last `per_window_` leaves the window then.
    return std::max(now, recent_[recent_.size() - per_window_] + window_);
  }

  // Nothing let through within the window before `now`: the gate may be dropped.
  bool idle(Clock::time_point now) const { return recent_.empty() || now - recent_.back() >= window_; }

 private:
  std::size_t per_window_;
  Clock::duration window_;
  std::deque<Clock::time_point> recent_;
};

}  // namespace sorvani::shell
