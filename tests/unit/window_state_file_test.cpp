// The state file's bytes and how they reach the disk.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include "../support/temp_folder.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>

#include "window_state/state_file.h"
#include "window_state/state_storage.h"

namespace {

namespace fs = std::filesystem;
using namespace sorvani::window_state;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// One entry, "mivo": 1200.5 x 780 at (-10, 20), maximized 0, visible 1,
// decorated 1, fullscreen 0.
const std::string kOneEntry = bytes({1, 0, 0, 0, 0, 0, 0, 0}) +           // one entry
                              bytes({4, 0, 0, 0, 0, 0, 0, 0}) + "mivo" +  // label
                              bytes({0, 0, 0, 0, 0, 0xc2, 0x92, 0x40}) +  // 1200.5
                              bytes({0, 0, 0, 0, 0, 0x60, 0x88, 0x40}) +  // 780
                              bytes({0xf6, 0xff, 0xff, 0xff}) +           // -10
                              bytes({20, 0, 0, 0}) +                      // 20
                              bytes({0, 1, 1, 0});

constexpr std::size_t kFlagsAt = 8 + 8 + 4 + 8 + 8 + 4 + 4;

TEST(StateFile, EncodesLittleEndianWithoutHeader) {
  StateTable table;
  table["mivo"] = {.width = 1200.5, .height = 780, .x = -10, .y = 20, .maximized = false};
  const std::string encoded = encode_state_table(table);
  EXPECT_EQ(encoded.size(), 8u + 8 + 4 + 28);
  EXPECT_EQ(encoded, kOneEntry);
}

TEST(StateFile, RoundTripsEveryField) {
  StateTable table;
  table["mivo"] = {.width = 1200.25,
                   .height = 780,
                   .x = INT32_MIN,
                   .y = INT32_MAX,
                   .maximized = true,
                   .visible = false,
                   .decorated = false,
                   .fullscreen = true};
  table["second window"] = {};
  table["\xe7\xaa\x97\xe5\x8f\xa3"] = {.width = 0.5, .height = 1e6, .x = -1, .y = 0};
  table[""] = {.x = 7};
  auto decoded = decode_state_table(encode_state_table(table));
  ASSERT_TRUE(decoded) << decoded.error_message();
  EXPECT_EQ(*decoded, table);

  auto empty = decode_state_table(encode_state_table({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(StateFile, IgnoresBytesAfterTheLastEntry) {
  auto decoded = decode_state_table(kOneEntry + "x");
  ASSERT_TRUE(decoded) << decoded.error_message();
  ASSERT_EQ(decoded->count("mivo"), 1u);
  EXPECT_EQ(decoded->at("mivo").x, -10);
}

TEST(StateFile, LaterDuplicateLabelWins) {
  std::string later = kOneEntry.substr(8);
  later[kFlagsAt - 8] = 1;  // maximized
  const std::string file = bytes({2, 0, 0, 0, 0, 0, 0, 0}) + kOneEntry.substr(8) + later;
  auto decoded = decode_state_table(file);
  ASSERT_TRUE(decoded) << decoded.error_message();
  ASSERT_EQ(decoded->size(), 1u);
  EXPECT_TRUE(decoded->at("mivo").maximized);
}

TEST(StateFile, AFileCutAnywhereBeforeItsEndIsInvalid) {
  for (std::size_t length = 0; length < kOneEntry.size(); ++length)
    EXPECT_FALSE(decode_state_table(kOneEntry.substr(0, length))) << "cut at " << length;
}

TEST(StateFile, RejectsBadBytes) {
  const auto with = [](std::size_t at, std::string replacement) {
    std::string file = kOneEntry;
    file.replace(at, replacement.size(), replacement);
    return file;
  };
  const auto with_label = [](const std::string& label) {
    StateTable table;
    table[label] = {};
    return encode_state_table(table);
  };
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"maximized byte 2", with(kFlagsAt, bytes({2}))},
      {"visible byte 2", with(kFlagsAt + 1, bytes({2}))},
      {"decorated byte 0xff", with(kFlagsAt + 2, bytes({0xff}))},
      {"fullscreen byte 2", with(kFlagsAt + 3, bytes({2}))},
      {"label with byte 0xff", with_label("mi\xffvo")},
      {"overlong encoding", with_label("\xc0\xaf")},
      {"surrogate", with_label("\xed\xa0\x80")},
      {"above U+10FFFF", with_label("\xf4\x90\x80\x80")},
      {"label ends inside a character", with_label("mivo\xe7\xaa")},
      {"count larger than the entries", with(0, bytes({2}))},
      {"huge count", with(0, bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}))},
      {"huge label length", with(8, bytes({0xf0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}))},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_state_table(c.file)) << c.what;
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::size_t entries_in(const fs::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
  return n;
}

TEST(StageFile, ReplacesTheOldFileOnlyOnReplace) {
  sorvani::testing::TempFolder temp;
  const fs::path target = fs::path(temp.path()) / "app" / ".window-state";
  fs::create_directories(target.parent_path());
  put(target, "old");

  auto staged = stage_file(target, "new");
  ASSERT_TRUE(staged) << staged.error_message();
  EXPECT_EQ(contents(target), "old");
  EXPECT_EQ(entries_in(target.parent_path()), 1u) << "the staged file has no name";
  ASSERT_TRUE(staged->replace(target));
  EXPECT_EQ(contents(target), "new");
  EXPECT_EQ(entries_in(target.parent_path()), 1u);
}

TEST(StageFile, CreatesMissingFolders) {
  sorvani::testing::TempFolder temp;
  const fs::path target = fs::path(temp.path()) / "a" / "b" / ".window-state";
  auto staged = stage_file(target, "new");
  ASSERT_TRUE(staged) << staged.error_message();
  ASSERT_TRUE(staged->replace(target));
  EXPECT_EQ(contents(target), "new");
}

TEST(StageFile, AnUnreplacedFileIsRemoved) {
  sorvani::testing::TempFolder temp;
  const fs::path target = fs::path(temp.path()) / ".window-state";
  put(target, "old");
  { ASSERT_TRUE(stage_file(target, "new")); }
  EXPECT_EQ(entries_in(fs::path(temp.path())), 1u);
  EXPECT_EQ(contents(target), "old");
}

TEST(StageFile, SweepsWhatADeadSaveLeft) {
  sorvani::testing::TempFolder temp;
  const fs::path target = fs::path(temp.path()) / ".window-state";
  // A pid that no longer runs: a child that has exited and been waited for.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string leftover = ".sorvani-" + std::to_string(child) + "-0123456789ab.part";
  put(fs::path(temp.path()) / leftover, "half a state");
  put(fs::path(temp.path()) / ".window-state.AbC123", "another program's");

  auto staged = stage_file(target, "new");
  ASSERT_TRUE(staged) << staged.error_message();
  ASSERT_TRUE(staged->replace(target));
  EXPECT_FALSE(fs::exists(fs::path(temp.path()) / leftover));
  EXPECT_TRUE(fs::exists(fs::path(temp.path()) / ".window-state.AbC123"));
  EXPECT_EQ(entries_in(fs::path(temp.path())), 2u);
}

TEST(StageFile, FailuresLeaveNothingBehind) {
  sorvani::testing::TempFolder temp;
  // The folder to write into is a plain file.
  put(fs::path(temp.path()) / "app", "not a folder");
  auto blocked = stage_file(fs::path(temp.path()) / "app" / ".window-state", "new");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error_message().find("app"), std::string::npos) << blocked.error_message();
  EXPECT_EQ(contents(fs::path(temp.path()) / "app"), "not a folder");

  // The target is a folder, so the rename fails.
  const fs::path target = fs::path(temp.path()) / "data" / ".window-state";
  fs::create_directories(target / "inside");
  auto staged = stage_file(target, "new");
  ASSERT_TRUE(staged);
  EXPECT_FALSE(staged->replace(target));
  EXPECT_EQ(entries_in(target.parent_path()), 1u);
  EXPECT_TRUE(fs::is_directory(target));
}

}  // namespace
