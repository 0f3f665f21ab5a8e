#pragma once

#include <memory>

#include "shell/window.h"

namespace sorvani::shell {

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused };

// Lets a close-request handler keep the window open.
class CloseRequest {
 public:
  void cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }

 private:
  bool cancelled_ = false;
};

struct WindowEvent {
  WindowEventKind kind;
  std::shared_ptr<Window> window;
  CloseRequest* close_request = nullptr;  // set for CloseRequested only
};

}  // namespace sorvani::shell
