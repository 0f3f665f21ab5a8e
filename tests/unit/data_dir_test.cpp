#include "util/data_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "../support/temp_folder.h"

namespace sorvani {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Each test gets its own configuration folder through XDG_CONFIG_HOME; the
// environment and the file-creation mask are put back afterwards.
class DataDir : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_home_ = getenv_opt("HOME");
    saved_xdg_ = getenv_opt("XDG_CONFIG_HOME");
    saved_mask_ = ::umask(022);
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
  }
  void TearDown() override {
    restore("HOME", saved_home_);
    restore("XDG_CONFIG_HOME", saved_xdg_);
    ::umask(saved_mask_);
  }
  static std::optional<std::string> getenv_opt(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  static mode_t mode_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  }

  TempFolder config_;
  std::optional<std::string> saved_home_, saved_xdg_;
  mode_t saved_mask_ = 022;
};

TEST_F(DataDir, CreatesTheFolderWithTheMaskedMode) {
  for (mode_t mask : {022, 077}) {
    ::umask(mask);
    const std::string name = "Sorvani" + std::to_string(mask);
    auto dir = prepare_data_dir(name);
    ASSERT_TRUE(dir.ok()) << dir.error_message();
    EXPECT_EQ(*dir, fs::path(config_.path()) / name);
    EXPECT_TRUE(fs::is_directory(*dir));
    EXPECT_EQ(mode_of(*dir), 0777 & ~mask);
  }
}

TEST_F(DataDir, ExistingEntryOfAnyKindIsKept) {
  fs::create_directory(config_ / "Sorvani");
  testing::write_text_file(config_ / "Sorvani/keep", "x");
  ::chmod((config_ / "Sorvani").c_str(), 0700);
  auto dir = prepare_data_dir("Sorvani");
  ASSERT_TRUE(dir.ok()) << dir.error_message();
  EXPECT_EQ(*dir, fs::path(config_.path()) / "Sorvani");
  EXPECT_EQ(mode_of(*dir), 0700u);
  EXPECT_EQ(testing::read_text_file(config_ / "Sorvani/keep"), "x");

  testing::write_text_file(config_ / "Plain", "file");
  auto file = prepare_data_dir("Plain");
  ASSERT_TRUE(file.ok()) << file.error_message();
  EXPECT_EQ(*file, fs::path(config_.path()) / "Plain");
  EXPECT_TRUE(fs::is_regular_file(*file));
}

TEST_F(DataDir, MissingConfigFolderIsNotMade) {
  const std::string missing = config_ / "missing";
  ::setenv("XDG_CONFIG_HOME", missing.c_str(), 1);
  auto dir = prepare_data_dir("Sorvani");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error_message(), "Can't create dir " + missing + "/Sorvani");
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(DataDir, PathInTheMessageIsValidText) {
  const std::string broken = config_ / "caf\xC3\xA9-\xFF\xE2\x82/missing";
  ::setenv("XDG_CONFIG_HOME", broken.c_str(), 1);
  EXPECT_EQ(prepare_data_dir("Sorvani").error_message(),
            "Can't create dir " + config_.path() + "/caf\xC3\xA9-\xEF\xBF\xBD\xEF\xBF\xBD/missing/Sorvani");
}

TEST_F(DataDir, ConfigFolderFromTheEnvironment) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"/x/config", "/home/u", fs::path("/x/config")},
      {"relative/config", "/home/u", fs::path("/home/u/.config")},
      {"", "/home/u", fs::path("/home/u/.config")},
      {nullptr, "/home/u", fs::path("/home/u/.config")},
      {"/x/config", nullptr, fs::path("/x/config")},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
      {"relative", nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    restore("XDG_CONFIG_HOME", c.xdg ? std::optional<std::string>(c.xdg) : std::nullopt);
    restore("HOME", c.home ? std::optional<std::string>(c.home) : std::nullopt);
    EXPECT_EQ(user_config_dir(), c.expected) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
  EXPECT_EQ(prepare_data_dir("Sorvani").error_message(), "Failed to get data dir");
}

TEST_F(DataDir, GetDataDirReturnsThePreparedFolder) {
  config::HostSettings settings;
  settings.product_name = "Sorvani";
  EXPECT_EQ(get_data_dir(settings), fs::path(config_.path()) / "Sorvani");
  EXPECT_TRUE(fs::is_directory(config_ / "Sorvani"));
}

using DataDirDeathTest = DataDir;

TEST_F(DataDirDeathTest, StopsWithTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  config::HostSettings settings;
  settings.product_name = "Sorvani";
  ::setenv("XDG_CONFIG_HOME", (config_ / "missing").c_str(), 1);
  EXPECT_EXIT(get_data_dir(settings), ::testing::ExitedWithCode(1), "^Can't create dir .*/missing/Sorvani\n$");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  EXPECT_EXIT(get_data_dir(settings), ::testing::ExitedWithCode(1), "^Failed to get data dir\n$");
}

TEST_F(DataDirDeathTest, NoProductNameStopsWithoutAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(get_data_dir(config::HostSettings{}), ::testing::ExitedWithCode(1), "^$");
}

}  // namespace
}  // namespace sorvani
