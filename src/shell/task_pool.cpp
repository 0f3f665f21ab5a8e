/*
 * Worker threads take tasks from one shared queue under a mutex and run them unlocked, oldest
 * first.
 */
#include "shell/task_pool.h"

#include <cstdio>
#include <exception>

namespace sorvani::shell {

TaskPool::TaskPool(std::size_t threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this](std::stop_token stop) { work(stop); });
}

TaskPool::~TaskPool() {
  // All workers are told to stop before the first join, so they drain the queue side by side.
  for (auto& t : threads_) t.request_stop();
  wake_.notify_all();
  threads_.clear();  // joins
}

void TaskPool::spawn(Task task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskPool::work(std::stop_token stop) {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      // A stop also ends this wait, but queued tasks still come first.
      wake_.wait(lock, stop, [&] { return !queue_.empty(); });
      if (queue_.empty()) return;  // stop requested and nothing left to do
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // An exception leaving a thread's function would end the whole program.
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "sorvani: a background task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "sorvani: a background task failed\n");
    }
  }
}

}  // namespace sorvani::shell
