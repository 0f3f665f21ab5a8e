#include "util/capture_notice.h"

namespace sorvani {
namespace {

// The user-visible texts, each in one place.
constexpr std::string_view kSeparator = " — ";
constexpr std::string_view kCameraAndMicrophone = "using your camera and microphone";
constexpr std::string_view kCamera = "using your camera";
constexpr std::string_view kMicrophone = "using your microphone";
constexpr std::string_view kScreen = "sharing your screen";
constexpr std::string_view kListSeparator = ", ";

std::string_view devices_text(CaptureInUse in_use) {
  if (in_use.camera && in_use.microphone) return kCameraAndMicrophone;
  if (in_use.camera) return kCamera;
  if (in_use.microphone) return kMicrophone;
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
    if (!devices.empty()) text += kListSeparator;
    text += kScreen;
  }
  return text;
}

}  // namespace sorvani
