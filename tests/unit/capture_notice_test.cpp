/*
 * Checks how the camera, microphone and screen flags turn into a suffix on a window title.
 */
#include "util/capture_notice.h"

#include <gtest/gtest.h>

namespace sorvani {
namespace {

// Camera and microphone share one phrase, joined by "and"; the screen has its own, set off by a
// comma when it follows another. With no flag set the title stays as it is.
TEST(TitleWithCapture, NamesWhatIsInUseAfterTheTitle) {
  const struct {
    CaptureInUse in_use;
    std::string title;
  } cases[] = {
      {{}, "Call"},
      {{.camera = true}, "Call — using your camera"},
      {{.microphone = true}, "Call — using your microphone"},
      {{.camera = true, .microphone = true}, "Call — using your camera and microphone"},
      {{.screen = true}, "Call — sharing your screen"},
      {{.microphone = true, .screen = true}, "Call — using your microphone, sharing your screen"},
      {{.camera = true, .microphone = true, .screen = true},
       "Call — using your camera and microphone, sharing your screen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(title_with_capture("Call", c.in_use), c.title);
  }
}

}  // namespace
}  // namespace sorvani
