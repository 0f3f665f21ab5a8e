/*
 * Makes sure a call's sink runs at most once: a non-empty sink_ means the answer is still owed,
 * and answering empties it.
 */
#include "shell/command.h"

#include <utility>

#include "util/json_text.h"

namespace sorvani::shell {

Reply::Reply(Sink sink) : sink_(std::move(sink)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    // The reply being overwritten still owes its own call an answer.
    if (sink_) reject("the call was dropped without a reply");
    sink_ = std::move(other.sink_);
    other.sink_ = nullptr;
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) reject("the call was dropped without a reply");
}

void Reply::resolve(std::string json_value) {
  if (!sink_) return;
  // Emptied before the sink runs, so a second answer made from inside it finds nothing to call.
  auto sink = std::exchange(sink_, nullptr);
  sink(true, std::move(json_value));
}

void Reply::reject(const std::string& message) {
  if (!sink_) return;
  auto sink = std::exchange(sink_, nullptr);
  sink(false, json_string_literal(message));
}

}  // namespace sorvani::shell
