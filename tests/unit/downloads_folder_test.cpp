/*
 * Checks how the downloads folder is worked out from the XDG user-dirs file, and how it is then
 * made on disk. Each test points HOME and XDG_CONFIG_HOME into a temporary tree, writes
 * user-dirs.dirs there and compares the result with a path under that tree. The lookup tests call
 * find_downloads_folder(), while the last two call downloads_folder(), which must also create the
 * directory or report why it can't. The environment belongs to the whole process, so the fixture
 * has to redirect it before a test body runs.
 */
#include "util/downloads_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "../support/env_guard.h"
#include "../support/temp_folder.h"

namespace sorvani {
namespace {

using testing::TempFolder;
using testing::write_text_file;

using testing::EnvGuard;

class DownloadsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", home().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
  }
  std::string home() const { return root / "home"; }
  std::string config() const { return root / "config"; }

  // Members are built before SetUp() runs, so both guards already exist when the variables are
  // first overwritten.
  EnvGuard home_guard{"HOME"};
  EnvGuard config_guard{"XDG_CONFIG_HOME"};
  TempFolder root;
};

TEST_F(DownloadsFolderTest, ReadsTheUserDirsFile) {
  // In the accented row, the "c" is spelled \x63 because a hex escape takes in every hex digit
  // after it: \xA9c would be read as one oversized value.
  const struct {
    std::optional<std::string> dirs_file;  // nullopt: no file
    std::string expected;                  // "~" is the home folder, "@" the temp root
  } cases[] = {
      {std::nullopt, "~/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n", "~/Dl"},
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOWNLOAD_DIR=\"$HOME/T\xC3\xA9l\xC3\xA9\x63hargements\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
       "~/T\xC3\xA9l\xC3\xA9\x63hargements"},
      {"XDG_DOWNLOAD_DIR=\"@/elsewhere/dl/\"\n", "@/elsewhere/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Dl\\\"\"\n", "~/My \"Dl\""},
      {"  XDG_DOWNLOAD_DIR = \"$HOME/Spaced\"\n", "~/Spaced"},
      // Neither "$HOME/..." nor absolute: ignored.
      {"XDG_DOWNLOAD_DIR=\"Dl\"\n", "~/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOMEX/Dl\"\n", "~/Downloads"},
      {"XDG_DOWNLOAD_DIR=$HOME/Unquoted\n", "~/Downloads"},
      {"#XDG_DOWNLOAD_DIR=\"$HOME/Commented\"\n", "~/Downloads"},
      {"XDG_DOWNLOAD_DIR_OLD=\"$HOME/Old\"\n", "~/Downloads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dirs_file.value_or("(no file)"));
    // Clears the file left by the previous row; without this, a nullopt row would read stale
    // settings.
    std::filesystem::remove_all(config());
    if (c.dirs_file) {
      std::string text = *c.dirs_file;
      // The search restarts from the beginning after each replacement, so it ends only if the temp
      // root's path has no '@' in it.
      for (auto at = text.find('@'); at != std::string::npos; at = text.find('@')) text.replace(at, 1, root.path());
      write_text_file(config() + "/user-dirs.dirs", text);
    }
    std::string expected = c.expected;
    // Only a leading marker is expanded: "~/Dl" becomes home() + "/Dl".
    if (expected.starts_with('~')) expected.replace(0, 1, home());
    if (expected.starts_with('@')) expected.replace(0, 1, root.path());
    const auto found = find_downloads_folder();
    // A failed ASSERT leaves the whole test, skipping the remaining rows, but it keeps the next
    // line from dereferencing an error.
    ASSERT_TRUE(found.ok()) << found.error_message();
    EXPECT_EQ(*found, expected);
  }
}

TEST_F(DownloadsFolderTest, AUserDirsFileThatIsALinkIsFollowedAndAPipeIsPassedOver) {
  // create_symlink doesn't make parent directories, so config() must exist first.
  std::filesystem::create_directories(config());
  write_text_file(root / "dotfiles/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Linked\"\n");
  std::filesystem::create_symlink(root / "dotfiles/user-dirs.dirs", config() + "/user-dirs.dirs");
  auto linked = find_downloads_folder();
  ASSERT_TRUE(linked.ok()) << linked.error_message();
  EXPECT_EQ(*linked, home() + "/Linked");

  // A pipe would hold every download up for ever if it were opened to read.
  std::filesystem::remove(config() + "/user-dirs.dirs");
  // mkfifo fails if the name is taken, hence the removal before it, which deletes the link and not
  // its target.
  ASSERT_EQ(::mkfifo((config() + "/user-dirs.dirs").c_str(), 0600), 0);
  auto piped = find_downloads_folder();
  ASSERT_TRUE(piped.ok()) << piped.error_message();
  EXPECT_EQ(*piped, home() + "/Downloads");
  EXPECT_TRUE(std::filesystem::is_fifo(config() + "/user-dirs.dirs")) << "the user's own file is left where it is";
}

TEST_F(DownloadsFolderTest, FallsBackToDotConfigInHome) {
  write_text_file(home() + "/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/FromDotConfig\"\n");
  // Unset, empty and relative values must all count as no setting, leaving $HOME/.config in use.
  const struct {
    const char* config_home;  // null: unset
  } cases[] = {{nullptr}, {""}, {"relative/config"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config_home ? c.config_home : "(unset)");
    if (c.config_home)
      ::setenv("XDG_CONFIG_HOME", c.config_home, 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    const auto found = find_downloads_folder();
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, home() + "/FromDotConfig");
  }
}

TEST_F(DownloadsFolderTest, MakesTheFolderWithItsParents) {
  write_text_file(config() + "/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/a/b/c\"\n");
  const auto folder = downloads_folder();
  ASSERT_TRUE(folder.ok()) << folder.error_message();
  EXPECT_EQ(*folder, home() + "/a/b/c");
  EXPECT_TRUE(std::filesystem::is_directory(*folder));
  // A second call finds it there.
  EXPECT_TRUE(downloads_folder().ok());
}

TEST_F(DownloadsFolderTest, AFileInTheWayIsTheSystemsError) {
  // The plain file is first the target itself, then a parent of it. Both must give the ENOTDIR
  // text, although a bare mkdir on the first would report EEXIST.
  for (const std::string folder : {"$HOME/plain", "$HOME/plain/below"}) {
    SCOPED_TRACE(folder);
    write_text_file(home() + "/plain", "not a folder");
    write_text_file(config() + "/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + folder + "\"\n");
    const auto made = downloads_folder();
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error_message(), "Not a directory");
  }
}

}  // namespace
}  // namespace sorvani
