#pragma once
// What the window's title says while the page uses the camera, the
// microphone or the screen, as browsers say it beside the page's title:
// "Call with Ana — using your camera and microphone".

#include <string>
#include <string_view>

namespace sorvani {

// Devices the page holds open (also while it has muted them).
struct CaptureInUse {
  bool camera = false;
  bool microphone = false;
  bool screen = false;
};

// The title with what is in use after it; the title alone when nothing is.
std::string title_with_capture(std::string_view title, CaptureInUse in_use);

}  // namespace sorvani
