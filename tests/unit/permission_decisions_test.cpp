// The permission decisions file: what it accepts, how a bad one is set aside
// without losing it, and that answers survive a reopen.

#include "util/permission_decisions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/temp_folder.h"

namespace sorvani {
namespace {

using testing::read_text_file;
using testing::TempFolder;
using testing::write_text_file;

constexpr const char* kSite = "https://localhost:48443";

TEST(PermissionDecisionsFile, ReadsWhatItWrites) {
  const std::vector<PermissionDecision> decisions = {
      {kSite, "camera", true}, {kSite, "notifications", false}, {"http://[::1]:8080", "some-future-kind", true}};
  auto decoded = decode_permission_decisions(encode_permission_decisions(decisions));
  ASSERT_TRUE(decoded) << decoded.error_message();
  ASSERT_EQ(decoded->size(), 3u);
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    EXPECT_EQ((*decoded)[i].origin, decisions[i].origin);
    EXPECT_EQ((*decoded)[i].kind, decisions[i].kind);
    EXPECT_EQ((*decoded)[i].allowed, decisions[i].allowed);
  }
  EXPECT_TRUE(decode_permission_decisions(encode_permission_decisions({})));
}

TEST(PermissionDecisionsFile, RefusesAnythingButExactAnswers) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"not JSON", "{\"decisions\": ["},
      {"no list", "{}"},
      {"allowed as a string",
       R"({"decisions": [{"origin": "https://a.example", "kind": "camera", "allowed": "yes"}]})"},
      {"allowed missing", R"({"decisions": [{"origin": "https://a.example", "kind": "camera"}]})"},
      {"origin with a path",
       R"({"decisions": [{"origin": "https://a.example/x", "kind": "camera", "allowed": true}]})"},
      {"origin of another scheme", R"({"decisions": [{"origin": "file://a", "kind": "camera", "allowed": true}]})"},
      {"upper-case host", R"({"decisions": [{"origin": "https://A.example", "kind": "camera", "allowed": true}]})"},
      {"port 0", R"({"decisions": [{"origin": "https://a.example:0", "kind": "camera", "allowed": true}]})"},
      {"port past 65535",
       R"({"decisions": [{"origin": "https://a.example:65536", "kind": "camera", "allowed": true}]})"},
      {"empty kind", R"({"decisions": [{"origin": "https://a.example", "kind": "", "allowed": true}]})"},
      {"two answers to one question",
       R"({"decisions": [{"origin": "https://a.example", "kind": "camera", "allowed": false},
                                                          {"origin": "https://a.example", "kind": "camera", "allowed": true}]})"},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_permission_decisions(c.text)) << c.name;
}

TEST(PermissionStore, MissingFileIsEmptyAndAnswersSurviveAReopen) {
  TempFolder folder;
  const std::string path = folder / "permissions.json";
  std::vector<std::string> warnings;
  {
    auto store = PermissionStore::open(path, warnings);
    EXPECT_FALSE(store.decision(kSite, "camera"));
    ASSERT_TRUE(store.remember(kSite, "camera", true));
    ASSERT_TRUE(store.remember(kSite, "notifications", true));
    ASSERT_TRUE(store.remember(kSite, "camera", false));  // changed mind
    EXPECT_FALSE(store.remember("about:blank", "camera", true)) << "not an origin the file may hold";
  }
  auto store = PermissionStore::open(path, warnings);
  EXPECT_EQ(warnings, std::vector<std::string>{});
  EXPECT_EQ(store.decision(kSite, "camera"), false);
  EXPECT_EQ(store.decision(kSite, "notifications"), true);
  EXPECT_FALSE(store.decision("https://other.example", "notifications"));
  EXPECT_EQ(store.allowed_origins("notifications"), std::vector<std::string>{kSite});
  EXPECT_EQ(store.allowed_origins("camera"), std::vector<std::string>{});
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(PermissionStore, BadFileIsSetAsideNeverOverwritten) {
  TempFolder folder;
  const std::string path = folder / "permissions.json";
  const std::string bad = R"({"decisions": [{"origin": "https://a.example", "kind": "camera", "allowed": 1}]})";
  write_text_file(path + ".bad", "an earlier bad file");
  write_text_file(path, bad);

  std::vector<std::string> warnings;
  auto store = PermissionStore::open(path, warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("permissions.json.bad.1"), std::string::npos) << warnings[0];
  EXPECT_FALSE(store.decision("https://a.example", "camera")) << "nothing is allowed on a guess";
  EXPECT_EQ(read_text_file(path + ".bad.1"), bad);
  EXPECT_EQ(read_text_file(path + ".bad"), "an earlier bad file");
  EXPECT_FALSE(std::filesystem::exists(path));

  ASSERT_TRUE(store.remember(kSite, "geolocation", true));
  EXPECT_EQ(PermissionStore::open(path, warnings).decision(kSite, "geolocation"), true);
}

TEST(PermissionStore, UnreadableEntryIsSetAside) {
  TempFolder folder;
  const std::string path = folder / "permissions.json";
  std::filesystem::create_directory(path);  // not a file at all
  std::vector<std::string> warnings;
  auto store = PermissionStore::open(path, warnings);
  ASSERT_EQ(warnings.size(), 1u) << "a directory in its place";
  EXPECT_TRUE(std::filesystem::is_directory(path + ".bad"));
  EXPECT_TRUE(store.remember(kSite, "camera", true));
}

TEST(PermissionStore, APipeOrALinkInItsPlaceIsSetAsideWithoutWaiting) {
  TempFolder folder;
  const std::string path = folder / "permissions.json";
  const std::string pipe = folder / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  write_text_file(folder / "answers.json", R"({"decisions": []})");
  const struct {
    const char* name;
    std::string link_to;  // empty: the pipe itself at the path
    const char* found;
  } cases[] = {
      {"a pipe", "", "a named pipe, not a file"},
      {"a link to a pipe", pipe, "a link, not a file"},
      {"a link to a good file", folder / "answers.json", "a link, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.link_to.empty())
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    else
      std::filesystem::create_symlink(c.link_to, path);
    std::vector<std::string> warnings;
    auto store = PermissionStore::open(path, warnings);  // a blocking open would hang here
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "cannot read " + path + ": " + c.found + "; set aside as " + path + ".bad");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    // The answer goes into a new file of its own, not through the link.
    ASSERT_TRUE(store.remember(kSite, "camera", true));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_EQ(read_text_file(folder / "answers.json"), R"({"decisions": []})");
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".bad");
  }
}

TEST(PermissionStore, AHugeFileIsSetAside) {
  TempFolder folder;
  const std::string path = folder / "permissions.json";
  write_text_file(path, std::string((1 << 20) + 1, ' '));
  std::vector<std::string> warnings;
  auto store = PermissionStore::open(path, warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("larger than 1048576 bytes"), std::string::npos) << warnings[0];
  EXPECT_TRUE(std::filesystem::exists(path + ".bad"));
}

TEST(PermissionStore, AFileThatCannotBeSetAsideIsNotWrittenOver) {
  TempFolder folder;
  const std::string path = folder / "permissions.json";
  write_text_file(path, "not json");
  // Every name it could be set aside as is taken.
  write_text_file(path + ".bad", "");
  for (int n = 1; n < 100; ++n) write_text_file(path + ".bad." + std::to_string(n), "");
  std::vector<std::string> warnings;
  auto store = PermissionStore::open(path, warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_FALSE(store.remember(kSite, "camera", true));
  EXPECT_EQ(store.decision(kSite, "camera"), true) << "the answer holds for this run";
  EXPECT_EQ(read_text_file(path), "not json");
}

TEST(PermissionPrompt, NamesTheOriginAsPeopleReadIt) {
  EXPECT_EQ(permission_prompt_text(kSite, {"camera"}), "localhost:48443 wants to use your camera");
  EXPECT_EQ(permission_prompt_text("https://a.example", {"camera", "microphone"}),
            "a.example wants to use your camera and microphone");
  EXPECT_EQ(permission_prompt_text(kSite, {"microphone", "screen"}),
            "localhost:48443 wants to use your microphone and share your screen");
}

}  // namespace
}  // namespace sorvani
