// The autostart entry: an Exec line that names any install path exactly, and
// a state that tells the program's own entry from anything else there, which
// is never changed.

#include "util/autostart_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../support/temp_folder.h"

namespace sorvani {
namespace {

using testing::read_text_file;
using testing::TempFolder;
using testing::write_text_file;

// Two layers of escaping apply: quoting puts a backslash before a quote, dollar, backtick or
// backslash, and the string value then doubles that backslash. So the q case has two backslashes
// before each inner quote, while a newline becomes a single backslash and an n. A percent sign is
// doubled even where no quotes are needed.
TEST(DesktopExecArgument, QuotesAndEscapesAsDesktopEntriesRead) {
  const struct {
    std::string argument;
    std::string written;
  } cases[] = {
      {"/usr/bin/sorvani", "/usr/bin/sorvani"},
      {"/opt/100%/sorvani", "/opt/100%%/sorvani"},
      {"/home/a b/sorvani", "\"/home/a b/sorvani\""},
      {"/x/it's", "\"/x/it's\""},
      {"/x/\"q\"", "\"/x/\\\\\"q\\\\\"\""},
      {"/x/$HOME`id`", "\"/x/\\\\$HOME\\\\`id\\\\`\""},
      // A backslash is four: one for the quoting, doubled as a string value.
      {"/x/a\\b", "\"/x/a\\\\\\\\b\""},
      {"/x/a\nb", "\"/x/a\\nb\""},
      {"/x/a;b", "\"/x/a;b\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    auto written = desktop_exec_argument(c.argument);
    ASSERT_TRUE(written) << written.error_message();
    EXPECT_EQ(*written, c.written);
  }
  EXPECT_FALSE(desktop_exec_argument("/x/\xff"));
  // The explicit length of 6 keeps the NUL and the b after it; without it the string would end at
  // the NUL.
  EXPECT_FALSE(desktop_exec_argument(std::string("/x/a\0b", 6)));
}

class AutostartEntryTest : public ::testing::Test {
 protected:
  // Declared before entry, whose initialiser reads home.path(); members are built in declaration
  // order.
  TempFolder home;
  // The space in the program path makes the Exec line need quotes.
  AutostartEntry entry{home.path(), "com.example.app", "Example", "/opt/Example App/example"};
  std::string folder() const { return home / "autostart"; }
};

TEST_F(AutostartEntryTest, OnWritesTheEntryAndOffRemovesIt) {
  EXPECT_EQ(entry.state(), AutostartState::Off);
  ASSERT_TRUE(entry.enable());  // the folder is made
  EXPECT_EQ(entry.path(), folder() + "/com.example.app.desktop");
  // The whole file is compared, so a change in key order or spacing fails too. The last key is the
  // mark by which the program knows its own entry.
  EXPECT_EQ(read_text_file(entry.path()),
            "[Desktop Entry]\nType=Application\nName=Example\nExec=\"/opt/Example App/example\" --hidden\n"
            "X-GNOME-Autostart-enabled=true\nX-Sorvani-Autostart=true\n");
  EXPECT_EQ(entry.state(), AutostartState::On);
  ASSERT_TRUE(entry.enable());  // again: in place of its own
  EXPECT_EQ(entry.state(), AutostartState::On);
  ASSERT_TRUE(entry.disable());
  EXPECT_EQ(entry.state(), AutostartState::Off);
  EXPECT_TRUE(entry.disable());
  // Iterating needs the folder to exist, so this also shows that disable removes the file and
  // keeps the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 0) << "a staged file was left";
}

TEST_F(AutostartEntryTest, AnythingElseAtTheNameIsLeftAlone) {
  const std::string other_entry = "[Desktop Entry]\nType=Application\nName=Example\nExec=example\n";
  const std::string target = home / "elsewhere.desktop";
  // The link's target carries the mark, so a state that followed links would take it for the
  // program's own entry.
  write_text_file(target, "[Desktop Entry]\nX-Sorvani-Autostart=true\n");
  const struct {
    const char* what;
    void (*make)(const std::string& path, const std::string& target, const std::string& other);
  } cases[] = {
      {"another tool's entry", [](auto& p, auto&, auto& other) { write_text_file(p, other); }},
      {"a link to an entry with the mark", [](auto& p, auto& t, auto&) { std::filesystem::create_symlink(t, p); }},
      {"a dangling link", [](auto& p, auto&, auto&) { std::filesystem::create_symlink("/nowhere", p); }},
      {"a folder", [](auto& p, auto&, auto&) { std::filesystem::create_directory(p); }},
      {"a named pipe", [](auto& p, auto&, auto&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(folder());
    c.make(entry.path(), target, other_entry);
    // symlink_status looks at the name itself, so a dangling link reads as a link and not as
    // missing.
    const auto before = std::filesystem::symlink_status(entry.path()).type();
    EXPECT_EQ(entry.state(), AutostartState::Foreign);
    auto on = entry.enable();
    ASSERT_FALSE(on);
    EXPECT_EQ(on.error_message(), entry.path() + " is not this program's entry; it is left as it is");
    EXPECT_FALSE(entry.disable());
    EXPECT_EQ(std::filesystem::symlink_status(entry.path()).type(), before);
    // Opening the named pipe to read would block with no writer, so contents are compared for the
    // plain file alone.
    if (before == std::filesystem::file_type::regular) {
      EXPECT_EQ(read_text_file(entry.path()), other_entry);
    }
    std::filesystem::remove(entry.path());
  }
}

TEST_F(AutostartEntryTest, AProgramPathNoEntryCanNameIsAnError) {
  AutostartEntry broken{home.path(), "com.example.app", "Example", "/opt/\xff/example"};
  auto on = broken.enable();
  ASSERT_FALSE(on);
  EXPECT_NE(on.error_message().find("not UTF-8"), std::string::npos) << on.error_message();
  // The failed enable left nothing at the name, or the state would not be Off.
  EXPECT_EQ(broken.state(), AutostartState::Off);
}

}  // namespace
}  // namespace sorvani
