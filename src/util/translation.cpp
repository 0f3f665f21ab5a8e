#include "util/translation.h"

#include <libintl.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "util/program_folder.h"
#include "util/utf8.h"

namespace sorvani {

void use_translations(const std::vector<std::string>& folders) {
  std::setlocale(LC_ALL, "");
  std::error_code error;
  for (const std::filesystem::path& folder : from_program_folder(folders)) {
    if (!std::filesystem::is_directory(folder, error)) continue;
    bindtextdomain(kTextDomain, folder.c_str());
    break;
  }
  // GTK shows UTF-8 whatever the locale's own encoding.
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

std::string translations_folder() { return bindtextdomain(kTextDomain, nullptr); }

const char* tr(const char* text) { return dgettext(kTextDomain, text); }

std::string fill_in(std::string_view text,
                    std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string result;
  while (!text.empty()) {
    const auto open = text.find('{');
    const auto close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) break;
    result += text.substr(0, open);
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const auto* value = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
    // An unknown name stays as it is: a fault in a translation shows instead of hiding a value.
    if (value != values.end())
      result += value->second;
    else
      result += text.substr(open, close - open + 1);
    text.remove_prefix(close + 1);
  }
  result += text;
  return result;
}

namespace {

const char* set_value(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && is_valid_utf8(value) ? value : nullptr;
}

// 1 for Chinese, 0 for English, -1 for a language without a catalog.
int catalog_of(std::string_view language) {
  if (language.starts_with("zh")) return 1;
  if (language.starts_with("en")) return 0;
  return -1;
}

}  // namespace

bool wants_chinese() {
  const char* locale = set_value("LC_ALL");
  if (!locale) locale = set_value("LC_MESSAGES");
  if (!locale) locale = set_value("LANG");
  const std::string_view locale_name = locale ? locale : "C";
  // gettext leaves LANGUAGE aside in the C locale, whose texts POSIX fixes.
  if (const char* list = set_value("LANGUAGE"); list && locale_name != "C" && locale_name != "POSIX") {
    std::string_view rest = list;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      if (const int catalog = catalog_of(rest.substr(0, colon)); catalog >= 0) return catalog == 1;
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;  // a list without our languages: the texts as written
  }
  return catalog_of(locale_name) == 1;
}

}  // namespace sorvani
