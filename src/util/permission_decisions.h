#pragma once
// The user's answers to a site's permission requests ("may localhost:48443
// use the camera?"), per origin and kind, kept in a small JSON file:
//
//   {"decisions": [{"origin": "https://localhost:48443", "kind": "camera", "allowed": true}]}
//
// A kind this build does not know is kept as it is, so that a newer build's
// answers survive an older one. Anything else that is not exactly this shape
// makes the whole file unusable: it is set aside, never half-trusted.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace sorvani {

// Kinds as written in the file.
namespace permission_kind {
inline constexpr std::string_view kNotifications = "notifications";
inline constexpr std::string_view kGeolocation = "geolocation";
inline constexpr std::string_view kCamera = "camera";
inline constexpr std::string_view kMicrophone = "microphone";
inline constexpr std::string_view kScreen = "screen";
inline constexpr std::string_view kPointerLock = "pointer-lock";
inline constexpr std::string_view kClipboard = "clipboard";
inline constexpr std::string_view kProtectedMedia = "protected-media";
}  // namespace permission_kind

struct PermissionDecision {
  std::string origin;
  std::string kind;
  bool allowed = false;
};

// "scheme://host[:port]" with an http or https scheme, a lower-case host and
// nothing after it: the only origins the file may name.
bool is_web_origin(std::string_view text);

// The origin as a person reads it: "localhost:48443" for https://localhost:48443.
std::string origin_for_people(std::string_view origin);

// What a prompt asks, e.g. "localhost:48443 wants to use your camera and
// microphone". Kinds it does not know are named as they are.
std::string permission_prompt_text(std::string_view origin, const std::vector<std::string>& kinds);

Result<std::vector<PermissionDecision>> decode_permission_decisions(std::string_view text);
std::string encode_permission_decisions(const std::vector<PermissionDecision>& decisions);

// The decisions file of one program. Not thread-safe: the main thread owns it.
class PermissionStore {
 public:
  // Reads `path`. A missing file is an empty store. A file that cannot be
  // read or decoded is renamed to a free "<path>.bad[.N]" and a warning goes
  // to `warnings`; when even that fails, nothing is written over it this run.
  static PermissionStore open(std::string path, std::vector<std::string>& warnings);

  // The stored answer, if any.
  std::optional<bool> decision(std::string_view origin, std::string_view kind) const;
  // Origins whose answer for `kind` is allow, or block.
  std::vector<std::string> allowed_origins(std::string_view kind) const { return origins_with(kind, true); }
  std::vector<std::string> denied_origins(std::string_view kind) const { return origins_with(kind, false); }
  // Remembers an answer and writes the file in place of the old one. The
  // answer holds for this run also when writing fails (the error says why).
  Status remember(std::string origin, std::string kind, bool allowed);

  const std::string& path() const { return path_; }

 private:
  explicit PermissionStore(std::string path) : path_(std::move(path)) {}
  std::vector<std::string> origins_with(std::string_view kind, bool allowed) const;
  std::string path_;
  std::vector<PermissionDecision> decisions_;
  bool writable_ = true;
};

}  // namespace sorvani
