/*
 * Builds the autostart entry's text and decides from what stands at its path whether it may be
 * written or removed. Both enable() and disable() ask state() first, which reads the file afresh,
 * so no on/off flag is kept in memory that could disagree with the disk. The mark line that text()
 * writes is what state() later looks for, so the two must stay in step.
 */
#include "util/autostart_entry.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "util/own_file.h"
#include "util/staged_file.h"
#include "util/utf8.h"

namespace sorvani {
namespace {

// The line that tells the program's own entry from any other.
constexpr std::string_view kMark = "X-Sorvani-Autostart=true";
// A program's entry is a few hundred bytes; a larger file is not ours.
constexpr std::size_t kMostBytes = 64 * 1024;

bool is_reserved(char c) {
  // The Desktop Entry rules' reserved characters, with the line breaks.
  return std::string_view(" \t\n\r\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

// The mark must be a whole line: a longer line that contains it does not count. A last line
// without a line break is compared too, since `end` is capped at the text's size.
bool has_mark(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (text.substr(start, end - start) == kMark) return true;
    start = end + 1;
  }
  return false;
}

// A value written in a desktop entry: backslashes and line breaks escaped.
std::string escape_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

}  // namespace

// Two layers of escaping apply, the quoting rule's first and the string value's after it. For
// example, /opt/a$b becomes "/opt/a\$b" in quotes, then "/opt/a\\$b" in the file. An empty
// argument counts as reserved, so it is written as "" and does not vanish.
Result<std::string> desktop_exec_argument(std::string_view argument) {
  if (argument.find('\0') != std::string_view::npos || !is_valid_utf8(argument))
    return make_error("a desktop entry cannot name it: it is not UTF-8 text");
  std::string quoted;
  bool reserved = argument.empty();
  for (char c : argument) {
    reserved = reserved || is_reserved(c);
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // field codes start with %
    quoted += c;
  }
  // Each character that gets a backslash above is also reserved, so this return never carries a
  // lone backslash.
  if (!reserved) return quoted;  // nothing was escaped but %
  return escape_value("\"" + quoted + "\"");
}

AutostartEntry::AutostartEntry(const std::string& config_dir, std::string identifier, std::string product_name,
                               std::string program)
    : folder_((std::filesystem::path(config_dir) / "autostart").string()),
      path_((std::filesystem::path(folder_) / (identifier + ".desktop")).string()),
      product_name_(std::move(product_name)),
      program_(std::move(program)) {}

Result<std::string> AutostartEntry::text() const {
  auto program = desktop_exec_argument(program_);
  if (!program) return make_error("the program's path " + lossy_utf8(program_) + ": " + program.error_message());
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escape_value(product_name_) + "\n";
  text += "Exec=" + *program + " --hidden\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  text += std::string(kMark) + "\n";
  return text;
}

AutostartState AutostartEntry::state() const {
  auto content = read_regular_file(path_, kMostBytes);
  // A failed read counts as foreign, so that what cannot be examined is never overwritten or
  // removed.
  if (!content) return AutostartState::Foreign;
  if (!*content) {
    // A dangling link is no file to read, yet still stands at the name.
    std::error_code ec;
    return std::filesystem::is_symlink(path_, ec) ? AutostartState::Foreign : AutostartState::Off;
  }
  return has_mark(**content) ? AutostartState::On : AutostartState::Foreign;
}

// An entry that is already on is written again, which brings a changed program path or name up to
// date.
Status AutostartEntry::enable() const {
  if (state() == AutostartState::Foreign)
    return make_error(path_ + " is not this program's entry; it is left as it is");
  // The text comes before any change on disk, so a path that cannot be written leaves no new
  // folder behind.
  auto text = this->text();
  if (!text) return text.error();
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) return make_error("cannot make " + folder_ + ": " + ec.message());
  auto staged = StagedFile::create(folder_, 0644);
  if (!staged) return make_error(folder_ + ": " + staged.error_message());
  if (auto written = staged->write_all(*text); !written) return written;
  return staged->replace(path_);
}

Status AutostartEntry::disable() const {
  switch (state()) {
    case AutostartState::Off: return ok_status();
    case AutostartState::Foreign: return make_error(path_ + " is not this program's entry; it is left as it is");
    case AutostartState::On: break;
  }
  // ENOENT means the entry went away after state() saw it, which is the result wanted.
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
    return make_error("cannot remove " + path_ + ": " + std::system_category().message(errno));
  return ok_status();
}

}  // namespace sorvani
