// Staged files: what they leave in their folder when the process dies, how
// they take a name, and the sweep of leftovers.

#include "util/staged_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/temp_folder.h"

namespace sorvani {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::TempFolder;
using testing::write_text_file;
using Naming = StagedFile::Naming;

constexpr Naming kBothNamings[] = {Naming::Nameless, Naming::Named};
const char* naming_name(Naming n) { return n == Naming::Nameless ? "nameless" : "named"; }

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string pid_name(pid_t pid, const std::string& random = "0123456789ab") {
  return ".sorvani-" + std::to_string(pid) + "-" + random + ".part";
}

// Runs `body` in a child process that is then killed, as by a crash; returns
// the child's pid, no longer running.
template <class Body>
pid_t in_killed_child(Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::raise(SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  return child;
}

// Stages "partial" in `folder` and dies.
pid_t killed_writer(const std::string& folder, Naming naming) {
  return in_killed_child([&] {
    auto staged = StagedFile::create(folder, 0600, naming);
    if (!staged || !staged->write_all("partial")) ::_exit(1);
    ::raise(SIGKILL);
  });
}

TEST(StagedFile, AKilledWriterLeavesNothing) {
  TempFolder folder;
  killed_writer(folder.path(), Naming::Nameless);
  EXPECT_EQ(entries(folder.path()), std::vector<std::string>{});
}

TEST(StagedFile, WhileWrittenOnlyANamedFileIsSeen) {
  TempFolder folder;
  auto nameless = StagedFile::create(folder.path());
  ASSERT_TRUE(nameless) << nameless.error_message();
  ASSERT_TRUE(nameless->write_all("a"));
  EXPECT_EQ(nameless->path(), "");
  EXPECT_EQ(entries(folder.path()), std::vector<std::string>{});

  auto named = StagedFile::create(folder.path(), 0600, Naming::Named);
  ASSERT_TRUE(named) << named.error_message();
  ASSERT_TRUE(named->write_all("b"));
  const std::string name = fs::path(named->path()).filename().string();
  EXPECT_EQ(entries(folder.path()), std::vector<std::string>{name});
  EXPECT_TRUE(name.starts_with(".sorvani-" + std::to_string(::getpid()) + "-")) << name;
  EXPECT_EQ(read_text_file(named->path()), "b");
}

TEST(StagedFile, DroppedUnfinishedLeavesNothing) {
  TempFolder folder;
  for (Naming naming : kBothNamings) {
    SCOPED_TRACE(naming_name(naming));
    {
      auto staged = StagedFile::create(folder.path(), 0600, naming);
      ASSERT_TRUE(staged) << staged.error_message();
      ASSERT_TRUE(staged->write_all("partial"));
    }
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{});
  }
}

TEST(StagedFile, PublishTakesTheFirstFreeNameAndReplacesNothing) {
  for (Naming naming : kBothNamings) {
    SCOPED_TRACE(naming_name(naming));
    TempFolder folder;
    write_text_file(folder / "a.txt", "old");
    // A dangling link looks free to an existence test; it is still not replaced.
    fs::create_symlink(folder / "nowhere", folder / "b.txt");
    const struct {
      std::string wanted, published;
    } cases[] = {{"a.txt", "a-1.txt"}, {"b.txt", "b-1.txt"}, {"c.txt", "c.txt"}};
    for (const auto& c : cases) {
      auto staged = StagedFile::create(folder.path(), 0644, naming);
      ASSERT_TRUE(staged) << staged.error_message();
      ASSERT_TRUE(staged->write_all("new " + c.wanted));
      auto published = staged->publish(folder / c.wanted);
      ASSERT_TRUE(published) << published.error_message();
      EXPECT_EQ(*published, folder / c.published);
      EXPECT_EQ(read_text_file(*published), "new " + c.wanted);
    }
    EXPECT_EQ(read_text_file(folder / "a.txt"), "old");
    EXPECT_TRUE(fs::is_symlink(folder / "b.txt"));
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"a-1.txt", "a.txt", "b-1.txt", "b.txt", "c.txt"}));
  }
}

TEST(StagedFile, PublishedFileHasTheModeLessTheMask) {
  TempFolder folder;
  const mode_t saved = ::umask(027);
  for (Naming naming : kBothNamings) {
    auto staged = StagedFile::create(folder.path(), 0666, naming);
    ASSERT_TRUE(staged) << staged.error_message();
    auto published = staged->publish(folder / "file");
    ASSERT_TRUE(published) << published.error_message();
    struct stat status {};
    ASSERT_EQ(::stat(published->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u) << naming_name(naming);
  }
  ::umask(saved);
}

TEST(StagedFile, ReplaceSwapsInTheNewContentWhole) {
  for (Naming naming : kBothNamings) {
    SCOPED_TRACE(naming_name(naming));
    TempFolder folder;
    write_text_file(folder / "state", "old");
    auto staged = StagedFile::create(folder.path(), 0600, naming);
    ASSERT_TRUE(staged) << staged.error_message();
    ASSERT_TRUE(staged->write_all("new"));
    ASSERT_TRUE(staged->sync());
    EXPECT_EQ(read_text_file(folder / "state"), "old");
    ASSERT_TRUE(staged->replace(folder / "state"));
    EXPECT_EQ(read_text_file(folder / "state"), "new");
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"state"});
  }
}

TEST(StagedFile, AFailedReplaceKeepsTheOldEntryAndLeavesNothing) {
  for (Naming naming : kBothNamings) {
    SCOPED_TRACE(naming_name(naming));
    TempFolder folder;
    // A folder with something in it cannot be replaced by a file.
    write_text_file(folder / "state/inside", "kept");
    auto staged = StagedFile::create(folder.path(), 0600, naming);
    ASSERT_TRUE(staged) << staged.error_message();
    ASSERT_TRUE(staged->write_all("new"));
    auto replaced = staged->replace(folder / "state");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error_message(), "Couldn't replace " + folder / "state" + ": Is a directory");
    EXPECT_EQ(read_text_file(folder / "state/inside"), "kept");
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"state"});
  }
}

TEST(StagedFile, CreateReportsTheSystemsError) {
  TempFolder folder;
  write_text_file(folder / "plain", "x");
  for (Naming naming : kBothNamings) {
    EXPECT_EQ(StagedFile::create(folder / "missing", 0600, naming).error_message(), "No such file or directory");
    EXPECT_EQ(StagedFile::create(folder / "plain", 0600, naming).error_message(), "Not a directory");
  }
}

TEST(SweepStagedFiles, RemovesOnlyLeftoversOfProcessesThatAreGone) {
  TempFolder folder;
  // A named file (the fallback where nameless ones are not to be had) left
  // by a crash.
  const pid_t dead = killed_writer(folder.path(), Naming::Named);
  const auto left = entries(folder.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".sorvani-" + std::to_string(dead) + "-")) << left[0];

  auto live = StagedFile::create(folder.path(), 0600, Naming::Named);
  ASSERT_TRUE(live) << live.error_message();
  const std::string live_name = fs::path(live->path()).filename().string();
  write_text_file(folder / pid_name(::getppid()), "a running process's");
  write_text_file(folder / pid_name(dead, "fedcba987654"), "also dead");
  // The web view's own work file for a staged file of a dead run.
  write_text_file(folder / (pid_name(dead, "fedcba987654") + ".wkdownload"), "the engine's half");
  write_text_file(folder / (pid_name(::getppid()) + ".wkdownload"), "a running download's");
  // Names that are not ours to remove.
  const std::vector<std::string> foreign = {
      ".sorvani-1a2b3c4d5e6f.part",    // no pid
      pid_name(dead).substr(1),        // not hidden
      pid_name(dead, "0123456789AB"),  // not our random part
      pid_name(dead, "0123456789a"),
      pid_name(dead) + ".txt",
      pid_name(dead) + ".txt.wkdownload",
      "report.pdf.wkdownload",
      ".sorvani-0" + std::to_string(dead) + "-0123456789ab.part",
      ".sorvani--1-0123456789ab.part",
      ".sorvani-99999999999999999999-0123456789ab.part",
      "report.pdf",
  };
  for (const auto& name : foreign) write_text_file(folder / name, "x");
  fs::create_directory(folder / pid_name(dead, "aaaaaaaaaaaa"));
  fs::create_symlink(folder / "report.pdf", folder / pid_name(dead, "bbbbbbbbbbbb"));

  sweep_staged_files(folder.path());

  std::vector<std::string> expected = foreign;
  expected.push_back(live_name);
  expected.push_back(pid_name(::getppid()));
  expected.push_back(pid_name(::getppid()) + ".wkdownload");
  expected.push_back(pid_name(dead, "aaaaaaaaaaaa"));
  expected.push_back(pid_name(dead, "bbbbbbbbbbbb"));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(folder.path()), expected);

  sweep_staged_files(folder / "missing");  // nothing to do, nothing thrown
}

}  // namespace
}  // namespace sorvani
