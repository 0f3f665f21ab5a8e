/*
 * Checks ownership and write permission of a folder, then of its matching entries, and stops at
 * the first failure. Both go through check_entry(), so the same rules hold for each.
 */
#include "util/module_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace sorvani {
namespace {

Status check_entry(const std::string& path, const std::vector<uid_t>& owners) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return make_error(path + ": " + std::system_category().message(errno));
  // Root passes even when `owners` is empty.
  if (info.st_uid != 0 && std::find(owners.begin(), owners.end(), info.st_uid) == owners.end())
    return make_error(path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")");
  if (info.st_mode & (S_IWGRP | S_IWOTH))
    return make_error(path + " is writable by " + ((info.st_mode & S_IWOTH) ? "others" : "its group"));
  return ok_status();
}

}  // namespace

Status check_module_folder(const std::string& folder, std::string_view suffix, const std::vector<uid_t>& owners) {
  if (auto checked = check_entry(folder, owners); !checked) return checked;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return make_error(folder + ": " + std::system_category().message(errno));
  Status result = ok_status();
  while (const dirent* entry = ::readdir(dir)) {
    // Points into the dirent, which the next readdir() may overwrite; it is used only within this
    // round.
    const std::string_view name = entry->d_name;
    if (!name.ends_with(suffix)) continue;
    if (auto checked = check_entry(folder + "/" + std::string(name), owners); !checked) {
      result = checked;
      // Leaves the loop rather than returning, so that closedir() still runs.
      break;
    }
  }
  ::closedir(dir);
  return result;
}

}  // namespace sorvani
