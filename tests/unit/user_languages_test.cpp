// The user's languages for the web view and the Accept-Language made of them.

#include "util/user_languages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvani {
namespace {

using Names = std::vector<std::string>;

TEST(UserLanguages, TagsComeFromTheLocaleNamesInOrder) {
  const struct {
    Names locale_names;  // as g_get_language_names gives them
    Names tags;
  } cases[] = {
      {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de-DE", "de"}},
      {{"sr_RS@latin", "sr@latin", "sr_RS", "sr", "C"}, {"sr-RS", "sr"}},
      {{"fr_CH", "fr", "de_DE", "de", "C"}, {"fr-CH", "fr", "de-DE", "de"}},
      {{"zh_CN.UTF-8", "zh_CN", "zh.UTF-8", "zh", "en", "zh", "C"}, {"zh-CN", "zh", "en"}},
      // The C locale names no language; the engine's default for it is en-US.
      {{"C.UTF-8", "C"}, {"en-US"}},
      {{"POSIX"}, {"en-US"}},
      {{}, {"en-US"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.locale_names));
    EXPECT_EQ(user_language_tags(c.locale_names), c.tags);
  }
}

TEST(UserLanguages, AcceptLanguageIsTheEnginesForm) {
  Names twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back("l" + std::to_string(i));
  const struct {
    Names tags;
    std::string header;
  } cases[] = {
      {{"en-US"}, "en-US"},
      // Seen from WebKitGTK 2.50 given these four.
      {{"de-DE", "de", "en-US", "fr"}, "de-DE,de;q=0.90,en-US;q=0.80,fr;q=0.70"},
      {twelve,
       "l0,l1;q=0.95,l2;q=0.90,l3;q=0.85,l4;q=0.80,l5;q=0.75,l6;q=0.70,l7;q=0.65,l8;q=0.60,l9;q=0.55,"
       "l10;q=0.50,l11;q=0.45"},
      {{}, "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(accept_language(c.tags), c.header);
  }
}

}  // namespace
}  // namespace sorvani
