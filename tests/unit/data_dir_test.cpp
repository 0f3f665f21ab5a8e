/*
 * Checks which folders are chosen from HOME, XDG_CONFIG_HOME and XDG_DATA_HOME, which of them get
 * created, and with what mode. The tests point these variables into a temporary folder, call the
 * functions under test and then look at the real file system. Environment and file-creation mask
 * belong to the whole process, so the fixture saves them before a test and puts them back after
 * it; two of these tests must not run at once in one process. The death tests at the end cover
 * get_data_dir, which ends the process where prepare_data_dir returns an error.
 */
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
    saved_data_ = getenv_opt("XDG_DATA_HOME");
    // umask returns the previous mask while setting the new one, so this call both saves the old
    // value and fixes the 022 behind the 0755 the tests expect (0777 & ~022).
    saved_mask_ = ::umask(022);
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (config_ / "share").c_str(), 1);
  }
  void TearDown() override {
    restore("HOME", saved_home_);
    restore("XDG_CONFIG_HOME", saved_xdg_);
    restore("XDG_DATA_HOME", saved_data_);
    ::umask(saved_mask_);
  }
  // Copies the value, because a later setenv may invalidate the pointer getenv returned. An unset
  // variable gives nullopt and an empty one gives an empty string; restore() depends on that
  // difference.
  static std::optional<std::string> getenv_opt(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  // Also used to set up inputs in ConfigFolderFromTheEnvironment, where nullopt has to mean a
  // truly unset variable and not an empty one.
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // Masking with 07777 keeps the permission bits and drops the file type, so a folder with st_mode
  // 040755 compares as 0755. If stat fails, the failure is recorded and the zeroed struct yields
  // 0.
  static mode_t mode_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  }

  TempFolder config_;
  std::optional<std::string> saved_home_, saved_xdg_, saved_data_;
  mode_t saved_mask_ = 022;
};

TEST_F(DataDir, CreatesTheFolderWithTheMaskedMode) {
  for (mode_t mask : {022, 077}) {
    ::umask(mask);
    // to_string prints decimal, so the masks 022 and 077 give Sorvani18 and Sorvani63. Different
    // names matter: the second round must create a folder, not find the first one.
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
  // A new folder would be 0755 under the fixture's mask, so 0700 shows that the existing mode was
  // not reset.
  EXPECT_EQ(mode_of(*dir), 0700u);
  EXPECT_EQ(testing::read_text_file(config_ / "Sorvani/keep"), "x");

  testing::write_text_file(config_ / "Plain", "file");
  // Success means that the name exists, not that it is a folder: a plain file there is returned as
  // it is.
  auto file = prepare_data_dir("Plain");
  ASSERT_TRUE(file.ok()) << file.error_message();
  EXPECT_EQ(*file, fs::path(config_.path()) / "Plain");
  EXPECT_TRUE(fs::is_regular_file(*file));
}

// On a fresh account: the configuration base is made, private, as the XDG
// rules ask; nothing above it is.
TEST_F(DataDir, MissingConfigBaseIsMadeButNothingAboveIt) {
  const std::string base = config_ / "config";
  ::setenv("XDG_CONFIG_HOME", base.c_str(), 1);
  auto dir = prepare_data_dir("Sorvani");
  ASSERT_TRUE(dir.ok()) << dir.error_message();
  EXPECT_EQ(*dir, fs::path(base) / "Sorvani");
  // The base is private whatever the mask would allow, while the product folder inside it gets the
  // ordinary 0777 & ~022 = 0755.
  EXPECT_EQ(mode_of(base), 0700u);
  EXPECT_EQ(mode_of(*dir), 0755u);

  // Two levels are missing here, "missing" and "missing/config". Since just the base itself may be
  // made, the call has to fail without creating the upper one.
  const std::string deeper = config_ / "missing/config";
  ::setenv("XDG_CONFIG_HOME", deeper.c_str(), 1);
  auto failed = prepare_data_dir("Sorvani");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error_message(), "Can't create dir " + deeper + "/Sorvani");
  EXPECT_FALSE(fs::exists(config_ / "missing"));
}

TEST_F(DataDir, StartsFromABareHome) {
  const std::string home = config_ / "home";
  fs::create_directory(home);
  ::chmod(home.c_str(), 0751);
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_DATA_HOME");
  const std::optional<std::string> product_name = "Sorvani";
  EXPECT_EQ(get_data_dir(product_name), fs::path(home) / ".config/Sorvani");
  EXPECT_EQ(mode_of(home + "/.config"), 0700u);
  EXPECT_EQ(mode_of(home + "/.config/Sorvani"), 0755u);
  // The web view keeps its storage under the data base.
  EXPECT_EQ(mode_of(home + "/.local"), 0700u);
  EXPECT_EQ(mode_of(home + "/.local/share"), 0700u);
  // 0751 is neither 0700 nor 0755, so a mode set on the home folder by mistake would show here.
  EXPECT_EQ(mode_of(home), 0751u);
  EXPECT_TRUE(fs::is_empty(home + "/.local/share"));

  // Bases that exist are left as they are.
  ::chmod((home + "/.config").c_str(), 0755);
  // The base was 0700 when made and is 0755 now; preparing a second folder in it must not tighten
  // it again.
  ASSERT_TRUE(prepare_data_dir("Other").ok());
  EXPECT_EQ(mode_of(home + "/.config"), 0755u);
}

TEST_F(DataDir, HomeItselfIsNeverMade) {
  const std::string home = config_ / "gone";
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_DATA_HOME");
  // Without XDG_CONFIG_HOME the path falls back to .config under HOME. As HOME does not exist,
  // .config would need a missing parent, and the call fails.
  EXPECT_EQ(prepare_data_dir("Sorvani").error_message(), "Can't create dir " + home + "/.config/Sorvani");
  EXPECT_FALSE(prepare_user_data_base());
  EXPECT_FALSE(fs::exists(home));
}

TEST_F(DataDir, DataBaseFromTheEnvironment) {
  const std::string base = config_ / "data";
  ::setenv("XDG_DATA_HOME", base.c_str(), 1);
  ASSERT_TRUE(prepare_user_data_base());
  EXPECT_EQ(mode_of(base), 0700u);
  EXPECT_TRUE(prepare_user_data_base()) << "an existing base is fine";

  const std::string deeper = config_ / "missing/data";
  ::setenv("XDG_DATA_HOME", deeper.c_str(), 1);
  auto failed = prepare_user_data_base();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error_message(), "Can't create dir " + deeper + ": No such file or directory");
  EXPECT_FALSE(fs::exists(config_ / "missing"));

  // A relative value is ignored, as for the configuration base.
  ::setenv("XDG_DATA_HOME", "relative", 1);
  ::setenv("HOME", (config_ / "home").c_str(), 1);
  fs::create_directory(config_ / "home");
  EXPECT_EQ(user_data_dir(), fs::path(config_ / "home") / ".local/share");
}

TEST_F(DataDir, PathInTheMessageIsValidText) {
  // C3 A9 is a valid two-byte character and stays. FF can't occur in UTF-8 and E2 82 is a
  // three-byte character cut short, so each becomes one replacement character, EF BF BD. The
  // missing parent folder is what makes the call fail and produce a message.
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
  // An absolute XDG_CONFIG_HOME wins even without HOME. A relative, empty or unset one falls back
  // to .config under HOME, and without a usable HOME there is no folder at all.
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
  // Relies on the last row of the table, which leaves a relative XDG_CONFIG_HOME and no HOME, so
  // there is no path to name in the message.
  EXPECT_EQ(prepare_data_dir("Sorvani").error_message(), "Failed to get data dir");
}

TEST_F(DataDir, GetDataDirReturnsThePreparedFolder) {
  const std::optional<std::string> product_name = "Sorvani";
  EXPECT_EQ(get_data_dir(product_name), fs::path(config_.path()) / "Sorvani");
  EXPECT_TRUE(fs::is_directory(config_ / "Sorvani"));
}

using DataDirDeathTest = DataDir;

TEST_F(DataDirDeathTest, StopsWithTheMessage) {
  // The threadsafe style starts the test binary again and reruns this test up to the death
  // statement. The child therefore has its own TempFolder, which is why the pattern below leaves
  // the start of the path open.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::optional<std::string> product_name = "Sorvani";
  ::setenv("XDG_CONFIG_HOME", (config_ / "missing/config").c_str(), 1);
  EXPECT_EXIT(get_data_dir(product_name), ::testing::ExitedWithCode(1),
              "^Can't create dir .*/missing/config/Sorvani\n$");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  EXPECT_EXIT(get_data_dir(product_name), ::testing::ExitedWithCode(1), "^Failed to get data dir\n$");
}

TEST_F(DataDirDeathTest, NoProductNameStopsWithoutAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern matches empty error output, so the exit code is the sole sign of this failure.
  EXPECT_EXIT(get_data_dir(std::nullopt), ::testing::ExitedWithCode(1), "^$");
}

}  // namespace
}  // namespace sorvani
