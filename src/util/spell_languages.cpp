/*
 * Turns locale settings into a duplicate-free list of dictionary names in order of preference.
 * Each locale name is stripped to its language and region, then matched against the installed
 * names, where the first match wins. Passing the sorted result of the folder scan therefore makes
 * the choice among regions predictable.
 */
#include "util/spell_languages.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace sorvani {
namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; "C", "POSIX" and empty names -> "".
std::string locale_language(std::string_view name) {
  // Cutting first lets "C.UTF-8" count as "C" too; without a separator, npos keeps the whole name.
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return "";
  return std::string(name);
}

std::string_view language_part(std::string_view name) { return name.substr(0, name.find('_')); }

void add_once(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// The installed dictionary for one wanted language, or "".
std::string pick(const std::string& wanted, const std::vector<std::string>& installed) {
  if (wanted.empty()) return "";
  if (std::find(installed.begin(), installed.end(), wanted) != installed.end()) return wanted;
  const std::string_view language = language_part(wanted);
  // With de_AT wanted and de_CH and de_DE installed in that order, de_CH is taken.
  for (const auto& name : installed)
    if (language_part(name) == language) return name;
  return "";
}

}  // namespace

std::vector<std::string> spell_languages(std::string_view language, std::string_view lang,
                                         const std::vector<std::string>& installed) {
  std::vector<std::string> wanted;
  while (!language.empty()) {
    const auto colon = language.find(':');
    // An empty entry, as in "de::en", becomes "", which pick() turns down.
    wanted.push_back(locale_language(language.substr(0, colon)));
    language = colon == std::string_view::npos ? std::string_view{} : language.substr(colon + 1);
  }
  wanted.push_back(locale_language(lang));

  std::vector<std::string> chosen;
  for (const auto& name : wanted)
    if (std::string found = pick(name, installed); !found.empty()) add_once(chosen, found);
  // Asking for en_US still accepts another English, such as en_GB, through the same-language
  // match.
  if (chosen.empty())
    if (std::string english = pick("en_US", installed); !english.empty()) chosen.push_back(english);
  return chosen;
}

std::vector<std::string> installed_dictionaries(const std::vector<std::string>& folders) {
  std::vector<std::string> names;
  for (const auto& folder : folders) {
    std::error_code ec;
    // A folder that can't be opened is skipped, and an error midway ends only that folder's scan,
    // keeping the names already found.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::filesystem::path& path = it->path();
      if (path.extension() != ".dic") continue;
      std::filesystem::path aff = path;
      aff.replace_extension(".aff");
      std::error_code exists_ec;
      if (std::filesystem::exists(aff, exists_ec)) add_once(names, path.stem().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace sorvani
