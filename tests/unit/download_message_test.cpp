/*
 * Checks the download notices: which language the text is in, and how it reaches the page. The
 * language is decided from LANG at each call, so the tests change the variable between calls, with
 * LangGuard putting it back. The toast tests pass texts to a fake window and compare the exact
 * script it was asked to evaluate.
 */
#include "util/download_message.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "../support/env_guard.h"
#include "app/window/toast.h"
#include "fake_shell.h"

namespace sorvani {
namespace {

// Both lists are in the order Start, Success, Failure; the language test picks the entries by
// index.
const std::vector<std::string> kEnglish = {
    "Start downloading~",
    "Download successful, saved to download directory~",
    "Download failed, please check your network connection~",
};
const std::vector<std::string> kChinese = {
    "开始下载中~",
    "下载成功，已保存到下载目录~",
    "下载失败，请检查你的网络连接~",
};

// LANG alone names the language here: the variables that come before it are
// unset for the test.
class LangGuard {
 public:
  // The EnvGuard members are constructed before this body runs, so they are in place when the
  // three variables are unset.
  LangGuard() {
    if (const char* lang = std::getenv("LANG")) saved_ = lang;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) ::unsetenv(name);
  }
  ~LangGuard() {
    if (saved_)
      ::setenv("LANG", saved_->c_str(), 1);
    else
      ::unsetenv("LANG");
  }

 private:
  std::optional<std::string> saved_;
  testing::EnvGuard language_{"LANGUAGE"}, all_{"LC_ALL"}, messages_{"LC_MESSAGES"};
};

TEST(GetDownloadMessage, ChineseOnlyWhenLangStartsWithLowerCaseZh) {
  LangGuard guard;
  // What counts is the lower-case prefix "zh": a later "zh" or a capital letter gives English. So
  // does the last value, which has the prefix but is not valid UTF-8.
  const struct {
    std::optional<std::string> lang;
    bool chinese;
  } cases[] = {
      {"zh_CN.UTF-8", true}, {"zh_TW.UTF-8", true}, {"zh", true},           {"zh_CN.GB2312", true},
      {"en_zh", false},      {"ZH_CN", false},      {"Zh_CN", false},       {"z", false},
      {"", false},           {std::nullopt, false}, {"en_US.UTF-8", false}, {"zh_CN.\xFF", false},
  };
  // Alternating with English values also shows LANG is read at every call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang.value_or("(unset)"));
    if (c.lang)
      ::setenv("LANG", c.lang->c_str(), 1);
    else
      ::unsetenv("LANG");
    const auto& expected = c.chinese ? kChinese : kEnglish;
    EXPECT_EQ(get_download_message(DownloadMessageKind::Start), expected[0]);
    EXPECT_EQ(get_download_message(DownloadMessageKind::Success), expected[1]);
    EXPECT_EQ(get_download_message(DownloadMessageKind::Failure), expected[2]);
  }
}

// A half-width comma slips in easily when the texts are edited.
TEST(GetDownloadMessage, ChineseCommasAreFullWidth) {
  LangGuard guard;
  ::setenv("LANG", "zh_CN.UTF-8", 1);
  // The start text has no comma, so it is left out.
  for (const auto kind : {DownloadMessageKind::Success, DownloadMessageKind::Failure}) {
    const std::string text = get_download_message(kind);
    // These bytes are the full-width comma, U+FF0C, in UTF-8.
    EXPECT_NE(text.find("\xEF\xBC\x8C"), std::string::npos) << text;
    EXPECT_EQ(text.find(','), std::string::npos) << text;
  }
}

TEST(ShowToast, CallsThePageToastFunctionWithTheTextAsIs) {
  testing::FakeWindow window("mivo");
  for (const auto& text : kEnglish) show_toast(window, text);
  for (const auto& text : kChinese) show_toast(window, text);
  std::vector<std::string> expected;
  // Built by plain joining, which works because none of these texts needs escaping; the Chinese
  // ones must arrive as readable characters too.
  for (const auto& text : kEnglish) expected.push_back("mivoToast(\"" + text + "\");");
  for (const auto& text : kChinese) expected.push_back("mivoToast(\"" + text + "\");");
  EXPECT_EQ(window.evaluated(), expected);
  EXPECT_EQ(window.evaluated().front(), "mivoToast(\"Start downloading~\");");
}

TEST(ShowToast, OtherTextsCannotBreakOutOfTheString) {
  testing::FakeWindow window("mivo");
  show_toast(window, "a\"b\\c\nd</script>");
  // In this raw string each backslash is a real character: the quote, backslash and line break
  // arrive escaped, while the closing script tag is left alone.
  EXPECT_EQ(window.evaluated(), std::vector<std::string>{R"(mivoToast("a\"b\\c\nd</script>");)"});
}

TEST(ShowToast, AWindowThatRefusesScriptsIsNoError) {
  testing::FakeWindow window("mivo");
  // Makes the fake's eval fail. The call is still recorded, which shows that the script was tried
  // and the failure went no further.
  window.failing = {"eval"};
  show_toast(window, kEnglish[0]);
  EXPECT_EQ(window.calls, std::vector<std::string>{"eval"});
}

}  // namespace
}  // namespace sorvani
