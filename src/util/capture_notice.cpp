#include "util/capture_notice.h"

#include "util/translation.h"

namespace sorvani {
namespace {

constexpr std::string_view kSeparator = " — ";

std::string_view devices_text(CaptureInUse in_use) {
  // TRANSLATORS: after the page's title in the window's title, while the page uses them.
  if (in_use.camera && in_use.microphone) return tr("using your camera and microphone");
  if (in_use.camera) return tr("using your camera");
  if (in_use.microphone) return tr("using your microphone");
  return {};
}

}  // namespace

std::string title_with_capture(std::string_view title, CaptureInUse in_use) {
  std::string text(title);
  const std::string_view devices = devices_text(in_use);
  if (devices.empty() && !in_use.screen) return text;
  text += kSeparator;
  text += devices;
  if (in_use.screen) {
    if (!devices.empty()) text += tr(", ");
    text += tr("sharing your screen");
  }
  return text;
}

}  // namespace sorvani
