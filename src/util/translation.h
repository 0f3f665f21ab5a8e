#pragma once
// The program's own texts in the user's language, through gettext: English
// as written in the sources, Simplified Chinese from po/zh_CN.po. A text is
// marked for translation by passing it, as a literal, to tr(); the test
// translations_complete (tools/translations.sh) fails while one has no
// translation.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvani {

// The catalog's name: <locale folder>/<language>/LC_MESSAGES/sorvani.mo.
inline constexpr const char* kTextDomain = "sorvani";

// Takes the user's locale from the environment and the program's catalogs
// from the first of `folders` that exists, a relative one being taken from
// the executable's folder; with none, from gettext's own folder
// (/usr/share/locale). Call once, before the first tr().
void use_translations(const std::vector<std::string>& folders);
// The folder the catalogs are read from, as use_translations chose it.
std::string translations_folder();

// `text` in the user's language; `text` itself when there is no translation.
const char* tr(const char* text);

// `text` with each "{name}" replaced by its value, so that a translation can
// put the values where its language wants them.
std::string fill_in(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> values);

// Whether the texts that do not go through gettext (the page notices) are in
// Chinese, by gettext's rule for the catalogs there are (English and Chinese),
// read from the environment at each call: the entries of LANGUAGE (unless
// the locale is unset, C or POSIX), the first naming English or Chinese
// ("en...", "zh...") deciding; without LANGUAGE, the locale, the first set of
// LC_ALL, LC_MESSAGES and LANG. English otherwise. Values that are not UTF-8
// count as unset.
bool wants_chinese();

}  // namespace sorvani
