/*
 * Reads the application and host settings documents kept in the source tree, then feeds the reader
 * altered copies to pin down what it accepts and how it words its errors. The shipped texts are
 * loaded once into constants, and most variants replace one piece of that text, so the tests
 * depend on the exact layout of mivo.json. Accepted and refused variants run as two parameterised
 * suites; the remaining tests cover the values read, the host settings and which document is read
 * first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/config/app_documents.h"

namespace sorvani {
namespace {

std::string shipped(const std::string& name) {
  // Three steps up from this file lead out of tests/unit to the root that holds config. __FILE__
  // is set at compile time, so the sources must still be at that path when the test runs.
  const auto path = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "config" / name;
  std::ifstream in(path, std::ios::binary);
  // Runs while the constants below are initialised, so a missing document ends the program before
  // a test starts.
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string kAppConfig = shipped("mivo.json");
const std::string kHostSettings = shipped("host_settings.json");

// The shipped application document with one piece of text replaced; the piece
// must stand in it exactly once, so a changed document shows here first.
std::string app_config_with(const std::string& from, const std::string& to) {
  std::string text = kAppConfig;
  const auto at = text.find(from);
  // The second search starts one character on, so overlapping matches count as well. Without the
  // check, a piece that occurs twice would be changed at its first place alone.
  if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
    throw std::runtime_error("not exactly once in mivo.json: " + from);
  return text.replace(at, from.size(), to);
}

// Searched for in mivo.json as text, so the line breaks, key order and inner indentation here must
// be those of the file.
const std::string kWindow = R"({
      "url": "https://github.com/login",
      "transparent": true,
      "fullscreen": false,
      "width": 1200,
      "height": 780,
      "resizable": true,
      "url_type": "web"
    })";

const std::string kMenu = R"({
    "macos": false,
    "linux": false,
    "windows": false
  })";

TEST(AppDocuments, ShippedDocumentsRead) {
  auto documents = read_app_documents(kAppConfig, kHostSettings);
  ASSERT_TRUE(documents.ok()) << documents.error_message();
  const auto& [config, settings] = documents.value();
  // Stops the test on another count, since the next line takes the first window.
  ASSERT_EQ(config.windows.size(), 1u);
  const config::WindowConfig& window = config.windows[0];
  EXPECT_EQ(window.url.rfind("https://", 0), 0u);
  EXPECT_TRUE(window.url.ends_with("/login"));
  EXPECT_TRUE(window.transparent);
  EXPECT_FALSE(window.fullscreen);
  EXPECT_EQ(window.width, 1200.0);
  EXPECT_EQ(window.height, 780.0);
  EXPECT_TRUE(window.resizable);
  EXPECT_EQ(window.url_type, "web");
  EXPECT_EQ(config.user_agent.linux,
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/108.0.0.0 Safari/537.36");
  EXPECT_EQ(config.user_agent.macos,
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.1 "
            "Safari/605.1.15");
  EXPECT_EQ(config.user_agent.windows,
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/108.0.0.0 "
            "Safari/537.36");
  EXPECT_FALSE(config.menu.macos || config.menu.linux || config.menu.windows);
  EXPECT_FALSE(config.system_tray.macos);
  EXPECT_TRUE(config.system_tray.linux);
  EXPECT_TRUE(config.system_tray.windows);
  // product_name is optional, so this also requires that it is set.
  EXPECT_EQ(settings.product_name, "Sorvani");
}

// One document the reader must accept. The name becomes part of the test's name, so it is kept to
// letters and digits and must be unique in its suite.
struct Readable {
  std::string name;
  std::string document;
};

class AppConfigReads : public ::testing::TestWithParam<Readable> {};

// Checks acceptance alone; values from two of these variants are checked in tests of their own
// below.
TEST_P(AppConfigReads, WithoutError) {
  auto documents = read_app_documents(GetParam().document, kHostSettings);
  EXPECT_TRUE(documents.ok()) << documents.error_message();
}

// What the reader accepts beyond the shipped text; the window builder judges
// the values later.
INSTANTIATE_TEST_SUITE_P(
    Variants, AppConfigReads,
    ::testing::Values(
        Readable{"NoWindows", app_config_with("[\n    " + kWindow + "\n  ]", "[]")},
        Readable{"UrlTypeOfAnyText", app_config_with("\"url_type\": \"web\"", "\"url_type\": \"Web\"")},
        Readable{"UnknownKeysWithAnyValue",
                 app_config_with("\"inject\": []", "\"inject\": [{\"a\": [1, {\"b\": null}]}], \"z\": {\"y\": \"x\"}")},
        Readable{"UnknownKeyInsideWindow",
                 app_config_with("\"resizable\": true,", "\"resizable\": true, \"extra\": {},")},
        Readable{"WindowAsList",
                 app_config_with(kWindow, R"(["https://github.com/login", true, false, 1200, 780, true, "web"])")},
        Readable{"PlatformValuesAsList", app_config_with(kMenu, "[true, false, true]")},
        Readable{"SecondWindowReadToo", app_config_with(kWindow, kWindow + ", " + kWindow)}),
    [](const auto& test) { return test.param.name; });

// A fraction is kept, and the whole number 1200 in the same window still reads as 1200.0.
TEST(AppDocuments, NumbersReadAsFloatingPoint) {
  auto documents = read_app_documents(app_config_with("\"height\": 780", "\"height\": 780.5"), kHostSettings);
  ASSERT_TRUE(documents.ok()) << documents.error_message();
  EXPECT_EQ(documents->first.windows[0].height, 780.5);
  EXPECT_EQ(documents->first.windows[0].width, 1200.0);
}

// Without keys the position decides: macos, then linux, then windows.
TEST(AppDocuments, PlatformValuesAsListKeepTheirOrder) {
  auto documents = read_app_documents(app_config_with(kMenu, "[true, false, true]"), kHostSettings);
  ASSERT_TRUE(documents.ok()) << documents.error_message();
  EXPECT_TRUE(documents->first.menu.macos);
  EXPECT_FALSE(documents->first.menu.linux);
  EXPECT_TRUE(documents->first.menu.windows);
}

// error is the message after the lead-in, which the test puts in front.
struct Unreadable {
  std::string name;
  std::string document;
  std::string error;
};

class AppConfigFails : public ::testing::TestWithParam<Unreadable> {};

TEST_P(AppConfigFails, WithTheReadersMessage) {
  auto documents = read_app_documents(GetParam().document, kHostSettings);
  ASSERT_FALSE(documents.ok());
  EXPECT_EQ(documents.error_message(), "Failed to parse mivo config: " + GetParam().error);
}

// The document's layout: each field's type, the lists' lengths, the nesting.
// The reader's own rules (names, duplicates, null) are tested with the reader.
INSTANTIATE_TEST_SUITE_P(
    Rules, AppConfigFails,
    ::testing::Values(
        Unreadable{"WidthAsText", app_config_with("\"width\": 1200", "\"width\": \"1200\""),
                   "invalid type: string \"1200\", expected f64 at line 7 column 21"},
        Unreadable{"MissingTransparent", app_config_with("      \"transparent\": true,\n", ""),
                   "missing field `transparent` at line 10 column 5"},
        Unreadable{"UrlAsNumber", app_config_with("\"url\": \"https://github.com/login\"", "\"url\": 5"),
                   "invalid type: integer `5`, expected a string at line 4 column 14"},
        Unreadable{"BooleanAsNumber", app_config_with("\"transparent\": true", "\"transparent\": 1"),
                   "invalid type: integer `1`, expected a boolean at line 5 column 22"},
        Unreadable{"WindowsAsObject", app_config_with("\"windows\": [", "\"windows\": {\"a\": ["),
                   "invalid type: map, expected a sequence at line 2 column 14"},
        Unreadable{"PlatformValuesAsText", app_config_with("\"menu\": {", "\"menu\": \"no\", \"x\": {"),
                   "invalid type: string \"no\", expected struct PlatformSpecific at line 18 column 14"},
        Unreadable{"WindowAsNumber", app_config_with(kWindow, "7"),
                   "invalid type: integer `7`, expected struct WindowConfig at line 3 column 5"},
        Unreadable{"WindowListTooShort",
                   app_config_with(kWindow, R"(["https://github.com/login", true, false, 1200, 780, true])"),
                   "invalid length 6, expected struct WindowConfig with 7 elements at line 3 column 62"},
        Unreadable{"WindowListTooLong",
                   app_config_with(kWindow, R"(["https://github.com/login", true, false, 1, 2, true, "web", 0])"),
                   "invalid length 8, expected struct WindowConfig with 7 elements at line 3 column 67"},
        Unreadable{"PlatformListTooShort", app_config_with(kMenu, "[false, false]"),
                   "invalid length 2, expected struct PlatformSpecific with 3 elements at line 18 column 24"},
        Unreadable{"DocumentAsList", "[[]]",
                   "invalid length 1, expected struct MivoConfig with 4 elements at line 1 column 4"},
        Unreadable{"SecondWindowChecked", app_config_with(kWindow, kWindow + ", {}"),
                   "missing field `url` at line 11 column 9"},
        Unreadable{"CutShort", kAppConfig.substr(0, kAppConfig.rfind('}')),
                   "EOF while parsing an object at line 29 column 1"}),
    [](const auto& test) { return test.param.name; });

// A missing product_name leaves the optional empty and is not an error.
TEST(AppDocuments, HostSettingsNeedNoProductName) {
  auto documents = read_app_documents(kAppConfig, R"({"version": "1.0.0", "tray": {"icon_path": "x"}})");
  ASSERT_TRUE(documents.ok()) << documents.error_message();
  EXPECT_FALSE(documents->second.product_name.has_value());
}

// Columns count from 1, so the 5 is at 18. For the trailing comma the position is that of the
// brace after it, 28, and not of the comma at 27.
TEST(AppDocuments, HostSettingsErrorsHaveTheirOwnLeadIn) {
  EXPECT_EQ(read_app_documents(kAppConfig, R"({"product_name": 5})").error_message(),
            "Failed to parse host settings: invalid type: integer `5`, expected a string at line 1 column 18");
  EXPECT_EQ(read_app_documents(kAppConfig, "{\"product_name\": \"Sorvani\",}").error_message(),
            "Failed to parse host settings: trailing comma at line 1 column 28");
}

// Both documents are bad, and the one error returned is about the first.
TEST(AppDocuments, AppConfigIsReadFirst) {
  EXPECT_EQ(read_app_documents("{}", "nonsense").error_message(),
            "Failed to parse mivo config: missing field `windows` at line 1 column 2");
}

}  // namespace
}  // namespace sorvani
