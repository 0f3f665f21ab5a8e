// Reading the program's own files: never blocking on a pipe, never following
// a link, never trusting anything but a regular file of a sensible size; and
// setting a bad entry aside without replacing anything.

#include "util/own_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "../support/temp_folder.h"

namespace sorvani {
namespace {

using namespace std::chrono_literals;
using testing::read_text_file;
using testing::TempFolder;
using testing::write_text_file;

constexpr std::size_t kLimit = 1024;

// Reads `path` on a thread and fails the test when that takes longer than a
// blocked open ever should; the reader is then set free by opening the pipe
// for writing too, so the test ends either way.
Result<std::optional<std::string>> read_within_time(const std::string& path, Links links = Links::Refuse,
                                                    const std::string& pipe = {}) {
  auto reading = std::async(std::launch::async, [&] { return read_regular_file(path, kLimit, links); });
  if (reading.wait_for(5s) != std::future_status::ready) {
    ADD_FAILURE() << "reading " << path << " blocked";
    const int fd = ::open((pipe.empty() ? path : pipe).c_str(), O_RDWR);
    auto result = reading.get();
    if (fd >= 0) ::close(fd);
    return result;
  }
  return reading.get();
}

// Why reading `path` fails, or "(read)" when it does not.
std::string refusal(const std::string& path, Links links = Links::Refuse) {
  auto read = read_regular_file(path, kLimit, links);
  return read ? "(read)" : read.error_message();
}

TEST(ReadRegularFile, ReadsAFileAndTellsAMissingOne) {
  TempFolder folder;
  write_text_file(folder / "file", "content\n");
  auto read = read_regular_file(folder / "file", kLimit);
  ASSERT_TRUE(read) << read.error_message();
  EXPECT_EQ(read->value_or("(none)"), "content\n");

  auto missing = read_regular_file(folder / "missing", kLimit);
  ASSERT_TRUE(missing) << missing.error_message();
  EXPECT_FALSE(missing->has_value());

  write_text_file(folder / "empty", "");
  auto empty = read_regular_file(folder / "empty", kLimit);
  ASSERT_TRUE(empty && *empty);
  EXPECT_EQ(**empty, "");
}

TEST(ReadRegularFile, SizeIsBounded) {
  TempFolder folder;
  write_text_file(folder / "at-limit", std::string(kLimit, 'x'));
  write_text_file(folder / "past-limit", std::string(kLimit + 1, 'x'));
  auto at_limit = read_regular_file(folder / "at-limit", kLimit);
  ASSERT_TRUE(at_limit && *at_limit);
  EXPECT_EQ((*at_limit)->size(), kLimit);
  EXPECT_EQ(refusal(folder / "past-limit"), "larger than 1024 bytes");
}

TEST(ReadRegularFile, APipeNeverBlocksAndIsNoFile) {
  TempFolder folder;
  const std::string pipe = folder / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::filesystem::create_symlink(pipe, folder / "link-to-pipe");
  for (const Links links : {Links::Refuse, Links::Follow}) {
    auto read = read_within_time(pipe, links);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error_message(), "a named pipe, not a file");
  }
  // A link to one: refused as a link, or, followed, still a pipe.
  auto refused = read_within_time(folder / "link-to-pipe", Links::Refuse, pipe);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error_message(), "a link, not a file");
  auto followed = read_within_time(folder / "link-to-pipe", Links::Follow, pipe);
  ASSERT_FALSE(followed);
  EXPECT_EQ(followed.error_message(), "a named pipe, not a file");
}

TEST(ReadRegularFile, LinksAreFollowedOnlyWhenAskedFor) {
  TempFolder folder;
  write_text_file(folder / "target", "elsewhere");
  std::filesystem::create_symlink(folder / "target", folder / "link");
  EXPECT_EQ(refusal(folder / "link"), "a link, not a file");
  auto followed = read_regular_file(folder / "link", kLimit, Links::Follow);
  ASSERT_TRUE(followed && *followed);
  EXPECT_EQ(**followed, "elsewhere");
  // A dangling link is something there, not nothing.
  std::filesystem::create_symlink(folder / "missing", folder / "dangling");
  EXPECT_EQ(refusal(folder / "dangling"), "a link, not a file");
  EXPECT_EQ(refusal(folder / "dangling", Links::Follow), "(read)") << "followed, nothing is there";
}

TEST(ReadRegularFile, FoldersAndDevicesAreNoFiles) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "dir");
  EXPECT_EQ(refusal(folder / "dir"), "a folder, not a file");
  EXPECT_EQ(refusal("/dev/null"), "a device, not a file");
}

TEST(ReadRegularFile, AnUnreadableFileSaysWhy) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempFolder folder;
  write_text_file(folder / "locked", "secret");
  ASSERT_EQ(::chmod((folder / "locked").c_str(), 0), 0);
  EXPECT_EQ(refusal(folder / "locked"), "Permission denied");
}

TEST(SetAside, MovesAnyEntryToTheFirstFreeNameAndNeverReplaces) {
  TempFolder folder;
  const std::string path = folder / "state";
  write_text_file(path + ".bad", "earlier");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto aside = set_aside(path);
  ASSERT_TRUE(aside) << aside.error_message();
  EXPECT_EQ(*aside, path + ".bad.1");
  EXPECT_EQ(read_text_file(path + ".bad"), "earlier");
  EXPECT_TRUE(std::filesystem::is_fifo(path + ".bad.1"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));

  // A link is moved itself; what it points to stays where it is.
  write_text_file(folder / "target", "kept");
  std::filesystem::create_symlink(folder / "target", path);
  ASSERT_TRUE(set_aside(path));
  EXPECT_TRUE(std::filesystem::is_symlink(path + ".bad.2"));
  EXPECT_EQ(read_text_file(folder / "target"), "kept");

  std::filesystem::create_directory(path);
  ASSERT_TRUE(set_aside(path));
  EXPECT_TRUE(std::filesystem::is_directory(path + ".bad.3"));
}

TEST(SetAside, TheWarningSaysWhatAndWhere) {
  TempFolder folder;
  const std::string path = folder / "state";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const SetAside done = set_aside_bad_file(path, "cannot read it: a named pipe, not a file");
  EXPECT_TRUE(done.moved);
  EXPECT_EQ(done.warning, "cannot read it: a named pipe, not a file; set aside as " + path + ".bad");

  const SetAside nothing = set_aside_bad_file(folder / "missing", "gone");
  EXPECT_FALSE(nothing.moved);
  EXPECT_EQ(nothing.warning, "gone; cannot set it aside (No such file or directory)");
}

}  // namespace
}  // namespace sorvani
