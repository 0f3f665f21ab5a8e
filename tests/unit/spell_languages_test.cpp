// Spell-checking languages from LANGUAGE and LANG.

#include "util/spell_languages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/temp_folder.h"

namespace sorvani {
namespace {

using List = std::vector<std::string>;

TEST(SpellLanguages, FromTheUsersLanguagesAmongInstalledDictionaries) {
  const List installed = {"de_AT", "de_DE", "en_GB", "en_US", "fr_FR", "pt_BR"};
  const struct {
    const char* language;
    const char* lang;
    List installed;
    List expected;
  } cases[] = {
      {"", "de_DE.UTF-8", installed, {"de_DE"}},
      {"", "de_CH.UTF-8", installed, {"de_AT"}},  // same language, other region
      {"", "en_GB.UTF-8@euro", installed, {"en_GB"}},
      {"fr_FR:de", "pt_BR.UTF-8", installed, {"fr_FR", "de_AT", "pt_BR"}},
      {"de_DE:de", "de_DE.UTF-8", installed, {"de_DE", "de_AT"}},
      {"", "de_DE.UTF-8", {"en_US", "de_DE"}, {"de_DE"}},
      {"fr_FR::", "", installed, {"fr_FR"}},
      // Nothing fits: English.
      {"", "C.UTF-8", installed, {"en_US"}},
      {"", "POSIX", installed, {"en_US"}},
      {"", "", installed, {"en_US"}},
      {"ja_JP", "ja_JP.UTF-8", installed, {"en_US"}},
      {"", "ja_JP.UTF-8", {"en_GB"}, {"en_GB"}},
      // Nothing installed: no spell-checking.
      {"", "de_DE.UTF-8", {}, {}},
      {"", "ja_JP.UTF-8", {"de_DE"}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(spell_languages(c.language, c.lang, c.installed), c.expected)
        << "LANGUAGE=" << c.language << " LANG=" << c.lang;
}

TEST(SpellLanguages, InstalledDictionariesNeedBothFiles) {
  testing::TempFolder a, b;
  for (const char* name : {"en_US.dic", "en_US.aff", "de_DE.dic", "fr_FR.aff", "README"})
    testing::write_text_file(a / name, "");
  for (const char* name : {"en_US.dic", "en_US.aff", "da_DK.dic", "da_DK.aff"}) testing::write_text_file(b / name, "");
  EXPECT_EQ(installed_dictionaries({a.path(), b.path(), a / "missing"}), (List{"da_DK", "en_US"}));
}

}  // namespace
}  // namespace sorvani
