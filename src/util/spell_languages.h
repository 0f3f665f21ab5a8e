#pragma once
// Which spell-checking dictionaries to use for the user's languages.

#include <string>
#include <string_view>
#include <vector>

namespace sorvani {

// The dictionaries for the languages named by LANGUAGE (a colon-separated
// list, in order of preference) and then LANG, among `installed` ("en_US",
// "de_DE", ...). A language with a region takes its own dictionary, else one
// of the same language; a bare language takes the first of its language.
// When none fits, English; when no English one is installed either, none.
std::vector<std::string> spell_languages(std::string_view language, std::string_view lang,
                                         const std::vector<std::string>& installed);

// The dictionaries ("en_US") in the given folders: each NAME.dic with a
// NAME.aff beside it, in name order, each name once.
std::vector<std::string> installed_dictionaries(const std::vector<std::string>& folders);

}  // namespace sorvani
