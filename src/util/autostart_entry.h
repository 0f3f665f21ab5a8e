#pragma once
// The program's entry in the desktop's autostart folder
// ($XDG_CONFIG_HOME/autostart/<identifier>.desktop, as the XDG Autostart
// rules name it), which starts it at login with --hidden. The entry is the
// program's own only when it carries the mark this module writes; anything
// else at that name (a copy another tool made, a link, a folder, a pipe) is
// the user's, read without blocking and never changed.

#include <string>
#include <string_view>

#include "util/result.h"

namespace sorvani {

enum class AutostartState {
  Off,      // nothing there
  On,       // the program's own entry
  Foreign,  // something else at that name, left alone
};

// `argument` as one argument of a desktop entry's Exec key, written as it
// stands in the file: quoted when it holds a reserved character, with the
// quoting rule's and the string value's escapes, and % doubled. An error for
// text that is not UTF-8 or holds a NUL, which no entry can carry.
Result<std::string> desktop_exec_argument(std::string_view argument);

class AutostartEntry {
 public:
  // `config_dir` is the user's configuration folder; `program` the path the
  // entry starts.
  AutostartEntry(const std::string& config_dir, std::string identifier, std::string product_name, std::string program);

  const std::string& path() const { return path_; }
  // The entry's text as written, or why it cannot be.
  Result<std::string> text() const;

  AutostartState state() const;
  // Puts the entry in place, atomically, making the folder when missing;
  // refuses when something foreign is there.
  Status enable() const;
  // Removes the program's own entry; refuses to remove anything else.
  Status disable() const;

 private:
  std::string folder_;
  std::string path_;
  std::string product_name_;
  std::string program_;
};

}  // namespace sorvani
