// Which language the texts outside gettext (the page notices) take from the
// environment, and the values put into translated texts.
#include "util/translation.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "../support/env_guard.h"

namespace sorvani {
namespace {

using testing::EnvGuard;

TEST(WantsChinese, FollowsGettextsOrderOfTheVariables) {
  EnvGuard language{"LANGUAGE"}, all{"LC_ALL"}, messages{"LC_MESSAGES"}, lang{"LANG"};
  using Value = std::optional<std::string>;
  const struct {
    Value language, all, messages, lang;
    bool chinese;
  } cases[] = {
      {{}, {}, {}, "zh_CN.UTF-8", true},
      {{}, {}, {}, "en_US.UTF-8", false},
      {{}, {}, "zh_CN.UTF-8", "en_US.UTF-8", true},
      {{}, "en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", false},
      {{}, "zh_TW.UTF-8", {}, "en_US.UTF-8", true},
      {{}, "", "", "zh_CN.UTF-8", true},  // set but empty counts as unset
      // LANGUAGE comes first, and its first language with texts decides.
      {"zh_CN", {}, {}, "en_US.UTF-8", true},
      {"en_GB:zh_CN", {}, {}, "zh_CN.UTF-8", false},
      {"fr:de:zh_CN:en", {}, {}, "en_US.UTF-8", true},
      {"fr:de", {}, {}, "zh_CN.UTF-8", false},  // none with texts: English, not the locale's
      {"zh_CN", {}, {}, "C.UTF-8", true},
      // In the C locale gettext leaves LANGUAGE aside.
      {"zh_CN", {}, {}, {}, false},
      {"zh_CN", "C", {}, "zh_CN.UTF-8", false},
      {"zh_CN", {}, {}, "POSIX", false},
      {"zh_CN.\xFF", {}, {}, "en_US.UTF-8", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("LANGUAGE=" + c.language.value_or("(unset)") + " LC_ALL=" + c.all.value_or("(unset)") +
                 " LC_MESSAGES=" + c.messages.value_or("(unset)") + " LANG=" + c.lang.value_or("(unset)"));
    const std::pair<const char*, const Value*> variables[] = {
        {"LANGUAGE", &c.language}, {"LC_ALL", &c.all}, {"LC_MESSAGES", &c.messages}, {"LANG", &c.lang}};
    for (const auto& [name, value] : variables) {
      if (*value)
        ::setenv(name, (*value)->c_str(), 1);
      else
        ::unsetenv(name);
    }
    EXPECT_EQ(wants_chinese(), c.chinese);
  }
}

TEST(FillIn, PutsEachValueWhereTheTextNamesIt) {
  const struct {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"{site} wants to {wishes}", "a.example wants to {x}"},
      {"第 {current} 项，共 {total} 项", "第 1 项，共 4 项"},
      {"{total}/{current}", "4/1"},
      {"{current}{current}", "11"},
      {"no values", "no values"},
      {"{unknown} and {", "{unknown} and {"},
      {"}{current", "}{current"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // A value is put in as it is, never read for names itself.
    EXPECT_EQ(fill_in(c.text, {{"site", "a.example"}, {"wishes", "{x}"}, {"current", "1"}, {"total", "4"}}),
              c.expected);
  }
}

}  // namespace
}  // namespace sorvani
