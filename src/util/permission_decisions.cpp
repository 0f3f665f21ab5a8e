/*
 * Keeps the answers to permission questions in memory and in a JSON file, and words the question
 * itself. PermissionStore::open() reads the file through decode_permission_decisions(), which
 * accepts it whole or not at all; a bad file is moved away and the store starts without answers.
 * remember() changes the list in memory, then writes the whole list out again through
 * encode_permission_decisions(). Decoding and remembering share the checks is_web_origin() and
 * is_kind(), so what is saved passes them when it is read back.
 */
#include "util/permission_decisions.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <tuple>

#include "util/json_reader.h"
#include "util/json_text.h"
#include "util/own_file.h"
#include "util/staged_file.h"
#include "util/translation.h"

namespace sorvani {
namespace {

// The outer JSON object, which holds the list under one key.
struct DecisionsFile {
  std::vector<PermissionDecision> decisions;
};

// Larger than any file of real answers; a file past it is not ours.
constexpr std::size_t kMaxFileSize = 1 << 20;

}  // namespace
}  // namespace sorvani

namespace sorvani::json {

// The keys read here are written by hand in encode_permission_decisions(); a change to one must be
// made in both.
template <>
struct Layout<PermissionDecision> {
  using R = PermissionDecision;
  static constexpr std::string_view name = "PermissionDecision";
  static constexpr Field<R> fields[] = {field<&R::origin>("origin"), field<&R::kind>("kind"),
                                        field<&R::allowed>("allowed")};
};

template <>
struct Layout<DecisionsFile> {
  using R = DecisionsFile;
  static constexpr std::string_view name = "PermissionDecisions";
  static constexpr Field<R> fields[] = {field<&R::decisions>("decisions")};
};

}  // namespace sorvani::json

namespace sorvani {
namespace {

// Checks the form only, so a kind that kind_words() has no words for is still accepted and kept.
bool is_kind(std::string_view kind) {
  if (kind.empty() || kind.size() > 64) return false;
  return std::all_of(kind.begin(), kind.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

bool is_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    // Inside the brackets only the characters of an IPv6 literal are checked, not its structure.
    host = host.substr(1, host.size() - 2);
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
    });
  }
  // 253 is the longest a DNS name can be in text form. Upper case fails below, which leaves one
  // spelling per host for the exact comparisons in the store.
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') return false;
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; });
}

// Null for a kind without a phrase; permission_prompt_text() then quotes the kind itself.
const char* kind_words(std::string_view kind) {
  namespace k = permission_kind;
  if (kind == k::kNotifications) return tr("show notifications");
  if (kind == k::kGeolocation) return tr("know your location");
  if (kind == k::kCamera) return tr("use your camera");
  if (kind == k::kMicrophone) return tr("use your microphone");
  if (kind == k::kScreen) return tr("share your screen");
  if (kind == k::kPointerLock) return tr("lock your pointer");
  if (kind == k::kClipboard) return tr("read your clipboard");
  if (kind == k::kProtectedMedia) return tr("play protected media");
  return nullptr;
}

}  // namespace

bool is_web_origin(std::string_view text) {
  std::string_view rest;
  if (text.starts_with("https://"))
    rest = text.substr(8);
  else if (text.starts_with("http://"))
    rest = text.substr(7);
  else
    return false;
  std::string_view host = rest;
  // The port follows the last colon outside an IPv6 literal's brackets.
  const auto close = rest.rfind(']');
  const auto colon = rest.rfind(':');
  // For "[::1]:8080" the last colon is at 5 and the bracket at 4, so a port follows; for "[::1]"
  // the last colon is at 2, and the whole text is the host.
  if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
    host = rest.substr(0, colon);
    const std::string_view port = rest.substr(colon + 1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The empty test must come before front(). A leading zero is refused so that one port has one
    // spelling, and comparing `end` catches trailing text such as "80/x".
    if (port.empty() || port.front() == '0' || ec != std::errc() || end != port.data() + port.size() || value == 0 ||
        value > 65535)
      return false;
  }
  // A path, a query or user information fails here, since is_host() admits none of their
  // separators.
  return is_host(host);
}

// Text without "://" comes back unchanged.
std::string origin_for_people(std::string_view origin) {
  const auto scheme_end = origin.find("://");
  return std::string(scheme_end == std::string_view::npos ? origin : origin.substr(scheme_end + 3));
}

std::string permission_prompt_text(std::string_view origin, const std::vector<std::string>& kinds) {
  // "use your camera and microphone" reads better than two verbs.
  const bool camera = std::find(kinds.begin(), kinds.end(), permission_kind::kCamera) != kinds.end();
  const bool microphone = std::find(kinds.begin(), kinds.end(), permission_kind::kMicrophone) != kinds.end();
  std::vector<std::string> parts;
  // When both are asked for, the camera's entry carries the joint phrase and the microphone's is
  // skipped, whichever comes first.
  for (const auto& kind : kinds) {
    if (camera && microphone && kind == permission_kind::kMicrophone) continue;
    if (camera && microphone && kind == permission_kind::kCamera) {
      parts.emplace_back(tr("use your camera and microphone"));
      continue;
    }
    const char* words = kind_words(kind);
    parts.emplace_back(words ? std::string(words) : fill_in(tr("use \"{kind}\""), {{"kind", kind}}));
  }
  std::string wanted;
  // Three parts are joined as "a, b and c", two as "a and b"; a single part gets no joiner.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // TRANSLATORS: what joins the last two wishes ("use your camera and share your screen").
    if (i > 0) wanted += i + 1 == parts.size() ? tr(" and ") : tr(", ");
    wanted += parts[i];
  }
  return fill_in(tr("{site} wants to {wishes}"), {{"site", origin_for_people(origin)}, {"wishes", wanted}});
}

// One bad entry or one repeated question rejects the whole file.
Result<std::vector<PermissionDecision>> decode_permission_decisions(std::string_view text) {
  auto file = json::read<DecisionsFile>(text);
  if (!file) return file.error();
  for (const auto& d : file->decisions) {
    if (!is_web_origin(d.origin)) return make_error("not a web origin: " + json_string_literal(d.origin));
    if (!is_kind(d.kind)) return make_error("not a permission kind: " + json_string_literal(d.kind));
  }
  // Two answers to one question: neither can be trusted. Sorted, not
  // compared pairwise: a file near the size limit holds thousands.
  std::vector<const PermissionDecision*> sorted;
  sorted.reserve(file->decisions.size());
  // Pointers are sorted instead of the entries, so the list returned keeps the file's order. They
  // stay valid because file->decisions is not changed until the return.
  for (const auto& d : file->decisions) sorted.push_back(&d);
  // The tuple holds references, so comparing copies no strings.
  const auto key = [](const PermissionDecision* d) { return std::tie(d->origin, d->kind); };
  std::sort(sorted.begin(), sorted.end(), [&](auto* a, auto* b) { return key(a) < key(b); });
  // Sorting puts equal pairs side by side, so comparing neighbours finds every duplicate.
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (key(sorted[i - 1]) == key(sorted[i]))
      return make_error("two answers for " + sorted[i]->kind + " on " + sorted[i]->origin);
  return std::move(file->decisions);
}

std::string encode_permission_decisions(const std::vector<PermissionDecision>& decisions) {
  std::string text = "{\"decisions\": [";
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    const auto& d = decisions[i];
    text += i == 0 ? "\n  " : ",\n  ";
    text += "{\"origin\": " + json_string_literal(d.origin) + ", \"kind\": " + json_string_literal(d.kind) +
            ", \"allowed\": " + (d.allowed ? "true" : "false") + "}";
  }
  // An empty list is written as "[]" on one line; otherwise the bracket closes on a line of its
  // own.
  text += decisions.empty() ? "]}\n" : "\n]}\n";
  return text;
}

PermissionStore PermissionStore::open(std::string path, std::vector<std::string>& warnings) {
  PermissionStore store(std::move(path));
  auto bytes = read_regular_file(store.path_, kMaxFileSize);
  std::string problem;
  if (!bytes) {
    problem = "cannot read " + store.path_ + ": " + bytes.error_message();
  } else if (!bytes->has_value()) {
    // No file yet is the normal first run: no answers and no warning.
    return store;
  } else if (auto decoded = decode_permission_decisions(**bytes); !decoded) {
    problem = store.path_ + " is not a permissions file: " + decoded.error_message();
  } else {
    // Reached only when every entry passed, so a bad file leaves no partial answers behind.
    store.decisions_ = std::move(*decoded);
    return store;
  }
  // Every question is asked again; the old answers stay on disk for a person to look at.
  auto aside = set_aside_bad_file(store.path_, problem);
  // If the bad entry is still at the path, remember() must not write over it.
  store.writable_ = aside.moved;
  warnings.push_back(aside.moved ? aside.warning : aside.warning + ", so answers are not saved this run");
  return store;
}

// An empty optional means no answer is stored, which is different from a stored refusal (false).
std::optional<bool> PermissionStore::decision(std::string_view origin, std::string_view kind) const {
  for (const auto& d : decisions_)
    if (d.origin == origin && d.kind == kind) return d.allowed;
  return std::nullopt;
}

std::vector<std::string> PermissionStore::origins_with(std::string_view kind, bool allowed) const {
  std::vector<std::string> origins;
  for (const auto& d : decisions_)
    if (d.kind == kind && d.allowed == allowed) origins.push_back(d.origin);
  return origins;
}

// Sets the answer in memory before touching the disk, so after a failed save decision() still
// returns it for the life of this store. An error therefore does not always mean that the answer
// was dropped; only the first check refuses it outright.
Status PermissionStore::remember(std::string origin, std::string kind, bool allowed) {
  if (!is_web_origin(origin) || !is_kind(kind)) return make_error("not a web origin and permission kind");
  // Overwrites an existing answer in place, because decode_permission_decisions() would reject a
  // file with two for the same origin and kind.
  auto found = std::find_if(decisions_.begin(), decisions_.end(),
                            [&](const auto& d) { return d.origin == origin && d.kind == kind; });
  if (found != decisions_.end())
    found->allowed = allowed;
  else
    decisions_.push_back({std::move(origin), std::move(kind), allowed});
  if (!writable_) return make_error(path_ + " could not be set aside; the answer holds until the program ends");

  const std::string folder = std::filesystem::path(path_).parent_path().string();
  // A bare file name has an empty parent path, which stands for the current folder.
  auto staged = StagedFile::create(folder.empty() ? "." : folder);
  if (!staged) return make_error("cannot write in " + folder + ": " + staged.error_message());
  // The complete text must be written before replace() is called; a failed write returns first and
  // never gets that far.
  if (auto written = staged->write_all(encode_permission_decisions(decisions_)); !written)
    return make_error("cannot write " + path_ + ": " + written.error_message());
  if (auto replaced = staged->replace(path_); !replaced)
    return make_error("cannot write " + path_ + ": " + replaced.error_message());
  return ok_status();
}

}  // namespace sorvani
