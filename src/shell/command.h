#pragma once
// A call from a page to the host, carried by the page bridge.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/window.h"
#include "util/bytes.h"

namespace sorvani::shell {

// Answers one call once: resolve with a JSON value, or reject with a text. Safe
// from any thread. A reply dropped unanswered rejects the call, so a page never
// waits forever.
class Reply {
 public:
  using Sink = std::function<void(bool ok, std::string json)>;

  Reply() = default;
  explicit Reply(Sink sink);
  Reply(Reply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Reply& operator=(Reply&&) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void resolve(std::string json_value);     // e.g. "null"
  void reject(const std::string& message);  // sent as a JSON string
  bool answered() const { return !sink_; }

 private:
  Sink sink_;
};

struct CommandCall {
  std::string name;
  // The argument object as JSON text. Byte arrays the page passed as typed
  // arrays travel raw in `attachments`; in the JSON each stands as
  // {"__sorvani_bytes__": index}.
  std::string args_json;
  std::vector<Bytes> attachments;
  std::shared_ptr<Window> window;
  Reply reply;
};

}  // namespace sorvani::shell
