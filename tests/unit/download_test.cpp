// The two save commands against a local HTTP and HTTPS server, with the
// downloads folder in a temporary home.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../support/download_test_server.h"
#include "../support/env_guard.h"
#include "../support/temp_folder.h"
#include "app/invoke/commands.h"
#include "app/invoke/http_fetcher.h"
#include "app/invoke/staged_download_target.h"
#include "fake_shell.h"

namespace sorvani::invoke {
namespace {

using namespace std::chrono_literals;
using sorvani::testing::DownloadTestServer;
using sorvani::testing::FakeApp;
using sorvani::testing::FakeWindow;
using sorvani::testing::read_text_file;
using sorvani::testing::TempFolder;
using sorvani::testing::test_pattern;
using sorvani::testing::write_text_file;
namespace fs = std::filesystem;

using Reply = std::optional<std::string>;
using Toasts = std::vector<std::string>;

// These are the complete scripts the window is asked to evaluate. They are the English texts,
// which is why the fixture sets LANG.
const std::string kStart = R"(mivoToast("Start downloading~");)";
const std::string kSuccess = R"(mivoToast("Download successful, saved to download directory~");)";
const std::string kFailure = R"(mivoToast("Download failed, please check your network connection~");)";

// Set by ServerEnvironment when the test run starts and null before that. http() and https() use
// it, so tables that call them must be built inside a test, not as globals.
DownloadTestServer* server = nullptr;

class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The server is local; a proxy from the environment must not get in between.
    ::setenv("no_proxy", "*", 1);
    ::setenv("NO_PROXY", "*", 1);
    server = new DownloadTestServer();
    // The client has to trust the local server's certificate, or the HTTPS downloads would fail.
    set_ca_file(server->cert_file());
  }
  void TearDown() override {
    delete server;
    server = nullptr;
  }
};
// Registers the environment while globals are initialised, before main runs. GoogleTest takes
// ownership of the object; the pointer itself is not used again.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

std::string http(const std::string& path) { return server->http_url(path); }
std::string https(const std::string& path) { return server->https_url(path); }

// A port on which nothing listens.
int closed_port() {
  // Binding to port 0 makes the system pick a free port. The socket never listens and is closed at
  // once, so a connection to the number returned is refused.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

// Lets the server finish /stall?id=`id`.
void release(const std::string& id) {
  CURL* easy = curl_easy_init();
  const std::string url = http("/release?id=" + id);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Without a write function libcurl would print the body to standard output. The plus sign turns
  // the lambda into a plain function pointer, which the variadic curl_easy_setopt needs. Returning
  // the full size tells curl that the data was consumed.
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
  EXPECT_EQ(curl_easy_perform(easy), CURLE_OK);
  curl_easy_cleanup(easy);
}

// Test name plus a running number, so that release() can't let go of a transfer belonging to
// another test.
std::string stall_id() {
  static int next = 0;
  return ::testing::UnitTest::GetInstance()->current_test_info()->name() + std::to_string(next++);
}

using testing::EnvGuard;

enum class Command { Url, Binary };

class DownloadTest : public ::testing::Test {
 protected:
  // Moves the home and configuration folders into the TempFolder, so downloads land in
  // root/home/Downloads unless a test writes a user-dirs.dirs file. The window must be added here,
  // because the toasts are read from it.
  void SetUp() override {
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    app.add(window);
  }

  std::string downloads() const { return root / "home/Downloads"; }
  std::string downloaded(const std::string& name) const { return downloads() + "/" + name; }

  // Every entry of the downloads folder, hidden ones too, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    // A folder that does not exist gives an empty listing instead of an exception. Tests that
    // expect nothing to be saved therefore need not care whether the folder was made.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(downloads(), ignored))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Returns while the transfer may still be running. The promise is shared because the callback
  // outlives this function, and the future lets the test wait for a reply from another thread. A
  // second reply would make set_value throw.
  std::future<Reply> start(std::string url, std::string filename, FakeApp& on = app_ref()) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    download_file(on, {std::move(url), std::move(filename)},
                  [promise](Reply reply) { promise->set_value(std::move(reply)); });
    return future;
  }

  static Reply wait(std::future<Reply>& reply) {
    // A download that never answers fails its test instead of hanging the run. The text returned
    // is not nullopt, so it can't pass for success either.
    if (reply.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << "no reply within 30 s";
      return "(no reply)";
    }
    return reply.get();
  }

  Reply download(std::string url, std::string filename) {
    auto reply = start(std::move(url), std::move(filename));
    return wait(reply);
  }

  Reply save(std::string filename, const std::string& bytes, FakeApp& on = app_ref()) {
    // Two layers: the outer optional tells whether a reply came, the inner one is the reply
    // itself, where nullopt means success. The callback refers to this local variable, so the
    // command must reply before it returns.
    std::optional<Reply> reply;
    download_file_by_binary(on, {std::move(filename), Bytes(bytes.begin(), bytes.end())},
                            [&](Reply r) { reply = std::move(r); });
    if (!reply) {
      ADD_FAILURE() << "no reply";
      return "(no reply)";
    }
    return *reply;
  }

  // The same small file (the pattern's first `size` bytes) by either command.
  Reply run(Command command, const std::string& filename, std::size_t size = 10) {
    if (command == Command::Url) return download(http("/bytes/" + std::to_string(size)), filename);
    return save(filename, test_pattern(size));
  }

  // The toasts shown since the last call.
  Toasts new_toasts() {
    // The window keeps every script it was given, so the count already seen marks where the new
    // ones begin. Reading them uses them up: a second call returns just what came in between.
    const auto all = window->evaluated();
    Toasts fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_toasts_), all.end());
    seen_toasts_ = all.size();
    return fresh;
  }

  // Has to come before the command that should use the folder. The value is written as given, so
  // "$HOME/..." is left for the reader of the file to expand.
  void point_downloads_at(const std::string& value) {
    write_text_file(root / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + value + "\"\n");
  }

  // Members are destroyed in reverse order: the window and app go first, then the temporary
  // folder, and the environment is put back last.
  EnvGuard home_guard{"HOME"}, config_guard{"XDG_CONFIG_HOME"}, lang_guard{"LANG"};
  TempFolder root;
  FakeApp app;
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>("mivo");

 private:
  static FakeApp& app_ref();
  std::size_t seen_toasts_ = 0;
};

// A default argument can't use a member of the object being called, so start() and save() reach
// the current test's app through this pointer and app_ref(). SetUp sets it anew for each test.
DownloadTest* current_fixture = nullptr;
FakeApp& DownloadTest::app_ref() { return current_fixture->app; }

class Downloads : public DownloadTest {
 protected:
  void SetUp() override {
    current_fixture = this;
    DownloadTest::SetUp();
  }
};

constexpr Command kBothCommands[] = {Command::Url, Command::Binary};
const char* command_name(Command c) { return c == Command::Url ? "download_file" : "download_file_by_binary"; }

TEST_F(Downloads, SavesExactlyTheBodyOfASuccessfulResponse) {
  // An empty body is a success and leaves an empty file, for status 204 as well. Ten redirects are
  // still followed, and the last row crosses from https to http.
  const struct {
    std::string url;
    std::string name;
    std::string body;
  } cases[] = {
      {http("/bytes/100000"), "data.bin", test_pattern(100000)},
      {https("/bytes/100000"), "secure.bin", test_pattern(100000)},
      {http("/bytes/3000000"), "large.bin", test_pattern(3000000)},
      {http("/status/204"), "no-content.txt", ""},
      {http("/empty"), "empty.txt", ""},
      {http("/redirect/10"), "redirected.txt", "arrived"},
      {https("/redirect-to?url=" + http("/bytes/10")), "cross.bin", test_pattern(10)},
  };
  std::vector<std::string> names;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(download(c.url, c.name), std::nullopt);
    EXPECT_EQ(new_toasts(), (Toasts{kStart, kSuccess}));
    EXPECT_EQ(read_text_file(downloaded(c.name)), c.body);
    names.push_back(c.name);
  }
  // entries() is sorted and includes hidden files, so with the names sorted too, one comparison
  // also rules out a leftover temporary file.
  std::sort(names.begin(), names.end());
  // Nothing else: no temporary files left behind.
  EXPECT_EQ(entries(), names);
}

TEST_F(Downloads, SendsOnlyTheClientDefaults) {
  ASSERT_EQ(download(http("/echo-headers"), "headers.txt"), std::nullopt);
  const std::string headers = read_text_file(downloaded("headers.txt"));
  EXPECT_NE(headers.find("Accept: */*"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("Cookie"), std::string::npos) << headers;
  // Offering encodings would invite a compressed body, while the file is meant to hold the plain
  // content.
  EXPECT_EQ(headers.find("Accept-Encoding"), std::string::npos) << headers;
}

TEST_F(Downloads, FailuresSaveNothing) {
  // The ftp and bare-host rows use a port where the server really answers, so their failure does
  // not come from a closed port.
  const std::string port = std::to_string(server->http_port());
  const struct {
    std::string url;
    std::string text;  // exact, or the beginning when `prefix`
    bool prefix = false;
  } cases[] = {
      {http("/status/404"), "Network Error: HTTP status 404 Not Found"},
      {https("/status/500"), "Network Error: HTTP status 500 Internal Server Error"},
      {http("/status/304"), "Network Error: HTTP status 304 Not Modified"},
      {http("/redirect-to?url=/status/404"), "Network Error: HTTP status 404 Not Found"},
      {http("/redirect/11"), "Network Error: ", true},
      {"ftp://127.0.0.1:" + port + "/x.pdf", "Network Error: ", true},
      {"file:///etc/hostname", "Network Error: ", true},
      {"data:text/plain,hello", "Network Error: ", true},
      {"blob:" + http("/1b9d6bcd-bbfd-4b2d-9b5d-ab8dfbbd4bed"), "Network Error: ", true},
      {http("/redirect-to?url=file:///etc/hostname"), "Network Error: ", true},
      {https("/redirect-to?url=ftp://127.0.0.1:" + port + "/x.pdf"), "Network Error: ", true},
      // Not taken for a host and port with http guessed.
      {"localhost:" + port + "/bytes/10", "Network Error: ", true},
      {"127.0.0.1:" + port + "/bytes/10", "relative URL without a base"},
      {"127.0.0.1/bytes/10", "relative URL without a base"},
      {"/bytes/10", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/x.pdf", "Network Error: ", true},
      {http("/cut"), "Network Error: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Reply reply = download(c.url, "x.pdf");
    ASSERT_TRUE(reply.has_value());
    if (c.prefix) {
      EXPECT_TRUE(reply->starts_with(c.text)) << *reply;
      // The client's own wording varies, so the test asks just that some description follows the
      // lead-in.
      EXPECT_GT(reply->size(), c.text.size()) << "the client's description is missing";
    } else {
      EXPECT_EQ(*reply, c.text);
    }
    EXPECT_EQ(new_toasts(), (Toasts{kStart, kFailure}));
    EXPECT_EQ(entries(), std::vector<std::string>{});
  }
}

TEST_F(Downloads, HttpsRefusesAnUntrustedCertificate) {
  set_ca_file("");
  const Reply reply = download(https("/bytes/10"), "x.bin");
  // The setting outlasts this test, so it is put back before the assertions: a failing ASSERT
  // returns at once and would leave the later HTTPS tests without the certificate.
  set_ca_file(server->cert_file());
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->starts_with("Network Error: ")) << *reply;
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(Downloads, PathSeparatorsInTheNameBecomeUnderscores) {
  const struct {
    std::string filename;
    std::string saved_as;
  } cases[] = {
      {"Report 2026/12/18.pdf", "Report 2026_12_18.pdf"},
      {"sub/dir/x.pdf", "sub_dir_x.pdf"},
      {"/etc/x.pdf", "_etc_x.pdf"},
      {"../x.pdf", "_x.pdf"},
      {"..\\x.pdf", "_x.pdf"},
      {"..", "download"},
      {"", "download"},
      {std::string("a\0b.pdf", 7), "ab.pdf"},
  };
  for (const Command command : kBothCommands) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command_name(command)) + " " + c.filename);
      EXPECT_EQ(run(command, c.filename), std::nullopt);
      EXPECT_EQ(entries(), std::vector<std::string>{c.saved_as});
      EXPECT_EQ(read_text_file(downloaded(c.saved_as)), test_pattern(10));
      // Several names end up the same: "../x.pdf" and "..\x.pdf" both become "_x.pdf". Without
      // this removal the second one would be numbered.
      fs::remove(downloaded(c.saved_as));
    }
  }
  // These are the places where "../x.pdf" and "/etc/x.pdf" would have landed if taken as paths.
  EXPECT_FALSE(fs::exists(root / "home/x.pdf"));
  EXPECT_FALSE(fs::exists("/etc/x.pdf"));
}

TEST_F(Downloads, TheSameNameTwiceIsNumbered) {
  EXPECT_EQ(run(Command::Url, "name.ext"), std::nullopt);
  EXPECT_EQ(run(Command::Url, "name.ext"), std::nullopt);
  EXPECT_EQ(run(Command::Binary, "picture.jpg"), std::nullopt);
  EXPECT_EQ(run(Command::Binary, "picture.jpg"), std::nullopt);
  // The hyphen sorts before the dot, so the numbered file comes first in the listing.
  EXPECT_EQ(entries(), (std::vector<std::string>{"name-1.ext", "name.ext", "picture-1.jpg", "picture.jpg"}));
}

TEST_F(Downloads, BinarySavesEveryByteValueAndEmptyContent) {
  std::string every_byte;
  // Includes zero, line breaks and bytes above 127, which text handling would cut short or change.
  for (int i = 0; i < 256; ++i) every_byte.push_back(static_cast<char>(i));
  EXPECT_EQ(save("bytes.bin", every_byte), std::nullopt);
  EXPECT_EQ(save("empty.bin", ""), std::nullopt);
  EXPECT_EQ(new_toasts(), (Toasts{kStart, kSuccess, kStart, kSuccess}));
  EXPECT_EQ(read_text_file(downloaded("bytes.bin")), every_byte);
  EXPECT_TRUE(fs::is_regular_file(downloaded("empty.bin")));
  EXPECT_EQ(fs::file_size(downloaded("empty.bin")), 0u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"bytes.bin", "empty.bin"}));
}

TEST_F(Downloads, ConcurrentDownloadsOfOneNameKeepBoth) {
  // Both settle on same.bin before either is complete.
  const std::string first = stall_id(), second = stall_id();
  auto a = start(http("/stall?bytes=5000&id=" + first), "same.bin");
  auto b = start(http("/stall?bytes=5000&id=" + second), "same.bin");
  // Released only after both have started, so the transfers overlap. Which of them gets the plain
  // name is left open: both bodies are the same 5000 bytes, and the checks hold either way.
  release(first);
  release(second);
  EXPECT_EQ(wait(a), std::nullopt);
  EXPECT_EQ(wait(b), std::nullopt);
  EXPECT_EQ(entries(), (std::vector<std::string>{"same-1.bin", "same.bin"}));
  EXPECT_EQ(read_text_file(downloaded("same.bin")), test_pattern(5000));
  EXPECT_EQ(read_text_file(downloaded("same-1.bin")), test_pattern(5000));
}

TEST_F(Downloads, ANameTakenDuringTheDownloadIsNotOverwritten) {
  const std::string id = stall_id();
  auto reply = start(http("/stall?id=" + id), "taken.pdf");
  // The file appears after the download has started and before its body is complete. A check made
  // at the start is out of date by now, so the final step must notice the taken name and move on
  // to the next number.
  write_text_file(downloaded("taken.pdf"), "someone else's");
  release(id);
  EXPECT_EQ(wait(reply), std::nullopt);
  EXPECT_EQ(read_text_file(downloaded("taken.pdf")), "someone else's");
  // /stall sends 1000 bytes when the address does not say how many.
  EXPECT_EQ(read_text_file(downloaded("taken-1.pdf")), test_pattern(1000));
}

TEST_F(Downloads, NothingIsWrittenThroughALink) {
  fs::create_directories(downloads());
  // The link's target does not exist, so check_file_or_append takes the name for free. Saving must
  // still not follow the link, which would create outside.pdf, and has to go on to "link-1.pdf".
  fs::create_symlink(root / "outside.pdf", downloaded("link.pdf"));
  for (const Command command : kBothCommands) {
    SCOPED_TRACE(command_name(command));
    EXPECT_EQ(run(command, "link.pdf"), std::nullopt);
    EXPECT_FALSE(fs::exists(root / "outside.pdf"));
    EXPECT_EQ(read_text_file(downloaded("link-1.pdf")), test_pattern(10));
    // Frees the name, so that the second command is expected to arrive at the same one.
    fs::remove(downloaded("link-1.pdf"));
  }
  EXPECT_TRUE(fs::is_symlink(downloaded("link.pdf")));
}

// On Linux, /proc/self/task holds one folder per thread of this process.
std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

TEST_F(Downloads, StalledDownloadsHoldUpNeitherOthersNorThreads) {
  // The I/O thread exists from the first download on.
  ASSERT_EQ(run(Command::Url, "warm-up.bin"), std::nullopt);
  // Counted after the first download, so the thread that download started is part of the baseline.
  const std::size_t threads_before = thread_count();

  std::vector<std::string> ids;
  std::vector<std::future<Reply>> stalled;
  for (int i = 0; i < 20; ++i) {
    ids.push_back(stall_id());
    stalled.push_back(start(http("/stall?id=" + ids.back()), "stalled.bin"));
  }
  EXPECT_EQ(download(http("/bytes/1000"), "quick.bin"), std::nullopt);
  EXPECT_EQ(read_text_file(downloaded("quick.bin")), test_pattern(1000));
  // Waiting for zero seconds just looks. A timeout shows that the first transfer was still held
  // back when the quick one had finished, so that one really did overtake it.
  EXPECT_EQ(stalled.front().wait_for(0s), std::future_status::timeout);
  // An unchanged count means that the twenty open transfers share the existing threads and do not
  // get one each.
  EXPECT_EQ(thread_count(), threads_before);

  for (const auto& id : ids) release(id);
  for (auto& reply : stalled) EXPECT_EQ(wait(reply), std::nullopt);
  // warm-up.bin, quick.bin and twenty numbered variants of stalled.bin make 22.
  EXPECT_EQ(entries().size(), 22u);
}

TEST_F(Downloads, AFailedWriteLeavesNoFile) {
  // A file-size limit stops writes even for root.
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // By default this signal ends the process when the limit is passed. With it ignored, the write
  // fails with the error "File too large", which is what the replies must contain.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Lowers the soft limit alone; the hard limit stays, so the old value can be set again. 50000
  // lies below the 100000 bytes to be saved, so the write fails partway.
  small.rlim_cur = 50000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Both commands run while the limit holds. It is lifted before the checks, so that a failing
  // test can still write its output.
  Reply replies[] = {run(Command::Url, "big.bin", 100000), run(Command::Binary, "big.bin", 100000)};
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  for (const Reply& reply : replies) EXPECT_EQ(reply, "File too large");
  EXPECT_EQ(new_toasts(), (Toasts{kStart, kFailure, kStart, kFailure}));
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(Downloads, ADownloadsFolderThatCannotBeMadeIsReported) {
  write_text_file(root / "home/plain", "a file, not a folder");
  // The configured downloads folder is an existing plain file. No folder can be made in its place,
  // and the system's own error text is expected as the reply.
  point_downloads_at("$HOME/plain");
  for (const Command command : kBothCommands) {
    SCOPED_TRACE(command_name(command));
    EXPECT_EQ(run(command, "x.pdf"), "Not a directory");
    EXPECT_EQ(new_toasts(), (Toasts{kStart, kFailure}));
  }
  EXPECT_EQ(read_text_file(root / "home/plain"), "a file, not a folder");
}

TEST_F(Downloads, ADownloadsFolderWithoutWritePermissionIsReported) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes regardless of permissions";
  fs::create_directories(downloads());
  // Read and execute permission remain, so the folder can be listed and entered; creating a file
  // in it is what fails.
  fs::permissions(downloads(), fs::perms::owner_read | fs::perms::owner_exec);
  for (const Command command : kBothCommands) {
    SCOPED_TRACE(command_name(command));
    EXPECT_EQ(run(command, "x.pdf"), "Permission denied");
    EXPECT_EQ(new_toasts(), (Toasts{kStart, kFailure}));
  }
}

TEST_F(Downloads, NoticesFollowLang) {
  ::setenv("LANG", "zh_CN.UTF-8", 1);
  EXPECT_EQ(run(Command::Url, "x.pdf"), std::nullopt);
  // A failing download in the middle brings out the third text as well, so one comparison below
  // covers start, success and failure in Chinese.
  EXPECT_TRUE(download(http("/status/404"), "y.pdf").has_value());
  EXPECT_EQ(run(Command::Binary, "z.pdf"), std::nullopt);
  const std::string start = R"(mivoToast("开始下载中~");)";
  const std::string success = R"(mivoToast("下载成功，已保存到下载目录~");)";
  const std::string failure = R"(mivoToast("下载失败，请检查你的网络连接~");)";
  EXPECT_EQ(new_toasts(), (Toasts{start, success, start, failure, start, success}));
}

TEST_F(Downloads, NoticesGoToTheMainWindowOnly) {
  // The toasts belong to the window named "mivo"; a second window with another name must get no
  // script at all.
  auto other = std::make_shared<FakeWindow>("settings");
  app.add(other);
  EXPECT_EQ(run(Command::Url, "a.pdf"), std::nullopt);
  EXPECT_EQ(run(Command::Binary, "b.pdf"), std::nullopt);
  EXPECT_EQ(new_toasts(), (Toasts{kStart, kSuccess, kStart, kSuccess}));
  EXPECT_EQ(other->evaluated(), std::vector<std::string>{});
}

TEST_F(Downloads, WithoutAMainWindowTheFileIsStillSaved) {
  // A separate app, because the fixture's own already has the "mivo" window. The missing toast
  // must not turn a finished save into a failure.
  FakeApp no_main_window;
  auto other = std::make_shared<FakeWindow>("settings");
  no_main_window.add(other);
  auto reply = start(http("/bytes/10"), "a.pdf", no_main_window);
  // Waiting here also keeps the local app alive until the transfer that uses it has answered.
  EXPECT_EQ(wait(reply), std::nullopt);
  EXPECT_EQ(save("b.pdf", "bytes", no_main_window), std::nullopt);
  EXPECT_EQ(entries(), (std::vector<std::string>{"a.pdf", "b.pdf"}));
  EXPECT_EQ(other->evaluated(), std::vector<std::string>{});
}

// The web view writes its downloads by path from another process: the staged
// file there has a name, one the sweep knows as this process's.
TEST_F(Downloads, WebViewDownloadsGoThroughANamedStagedFile) {
  // The process id in the name tells a sweep whose file it is, and whether that process is still
  // running.
  const std::string ours = ".sorvani-" + std::to_string(::getpid()) + "-";
  auto target = staged_download_target(app, {"https://example.com/r.pdf", "r.pdf", nullptr, {}});
  ASSERT_TRUE(target);
  const fs::path staged = target->destination();
  EXPECT_EQ(staged.parent_path(), downloads());
  EXPECT_TRUE(staged.filename().string().starts_with(ours)) << staged;
  // The test plays the web view: it writes to the path it was given, and finished() then has to
  // bring the file to its proper name.
  write_text_file(staged, "pdf bytes");
  target->finished();
  EXPECT_EQ(entries(), std::vector<std::string>{"r.pdf"});
  EXPECT_EQ(read_text_file(downloaded("r.pdf")), "pdf bytes");

  auto failing = staged_download_target(app, {"https://example.com/r.pdf", "r.pdf", nullptr, {}});
  ASSERT_TRUE(failing);
  write_text_file(failing->destination(), "half");
  // The second argument tells whether the user cancelled; false makes it an ordinary failure. The
  // half-written file must go, while r.pdf from the first download stays.
  failing->failed("connection reset", false);
  EXPECT_EQ(entries(), std::vector<std::string>{"r.pdf"});
  EXPECT_EQ(new_toasts(), (Toasts{kStart, kSuccess, kStart, kFailure}));
}

// Every download shows in the tracker: its name, bytes, where it ended up or why not.
TEST_F(Downloads, EachDownloadIsTrackedToItsEnd) {
  EXPECT_EQ(run(Command::Url, "a.pdf", 3000), std::nullopt);
  EXPECT_EQ(run(Command::Binary, "a.pdf", 5), std::nullopt);
  EXPECT_NE(download(http("/status/404"), "gone.pdf"), std::nullopt);
  // Rows come in the order the downloads were started, so the index tells which call a row belongs
  // to.
  const auto rows = app.download_tracker.rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->name, "a.pdf");
  EXPECT_EQ(rows[0]->state, "finished");
  EXPECT_EQ(rows[0]->path, downloaded("a.pdf"));
  EXPECT_EQ(rows[0]->done, 3000u);
  EXPECT_EQ(rows[0]->total, 3000u);
  EXPECT_TRUE(rows[0]->cancel);
  // The path is the one finally used, with its number, not the name that was asked for.
  EXPECT_EQ(rows[1]->path, downloaded("a-1.pdf"));
  EXPECT_EQ(rows[1]->done, 5u);
  EXPECT_FALSE(rows[1]->cancel) << "saving given bytes cannot be stopped";
  EXPECT_EQ(rows[2]->state, "failed");
  EXPECT_EQ(rows[2]->reason, "Network Error: HTTP status 404 Not Found");
}

TEST_F(Downloads, CancelStopsTheTransferAndLeavesNothing) {
  // Cancelled before the first byte, and while the server holds back the rest.
  for (const bool wait_for_bytes : {false, true}) {
    SCOPED_TRACE(wait_for_bytes ? "part received" : "nothing received");
    const std::string id = stall_id();
    auto reply = start(http("/stall?id=" + id + "&bytes=200000"), "stalled.bin");
    // The row exists as soon as start() returns, so even a transfer without a single byte can be
    // cancelled through it.
    auto row = app.download_tracker.rows().back();
    ASSERT_TRUE(row->cancel);
    // Looks up to 500 times with 10 ms between, about five seconds, for the first bytes to arrive.
    // In the first round the condition is false from the start and nothing is waited for.
    for (int i = 0; wait_for_bytes && i < 500; ++i) {
      {
        // The row is updated by another thread. The inner block lets go of the lock before the
        // sleep, since otherwise the update being waited for could not get in.
        std::lock_guard lock(row->mutex);
        if (row->done > 0) break;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::thread([&] { row->cancel(); }).join();  // the user's Cancel comes from another thread
    EXPECT_EQ(wait(reply), std::string(kCancelledText));
    // The transfer is already over on this side; the release lets the server finish its held
    // request.
    release(id);
    EXPECT_EQ(entries(), std::vector<std::string>{});
    EXPECT_EQ(new_toasts(), (Toasts{kStart, kFailure}));
    std::lock_guard lock(row->mutex);
    EXPECT_EQ(row->state, "failed");
    EXPECT_EQ(row->reason, kCancelledText);
    // Confirms that this round really cancelled a transfer under way, and that the polling above
    // did not simply run out.
    if (wait_for_bytes) {
      EXPECT_GT(row->done, 0u);
    }
  }
}

TEST_F(Downloads, WebViewDownloadsReportProgressAndCancelling) {
  bool cancelled = false;
  // The last field is how to stop the web view's own download. The row's cancel must end up
  // calling it.
  auto target = staged_download_target(app, {"https://example.com/r.pdf", "r.pdf", nullptr, [&] { cancelled = true; }});
  ASSERT_TRUE(target);
  auto row = app.download_tracker.rows().back();
  target->progress(10, 40);
  EXPECT_EQ(row->done, 10u);
  EXPECT_EQ(row->total, 40u);
  // Cancelling just asks the web view to stop. The row is closed when the web view reports back
  // through failed(), as the test does below.
  row->cancel();
  EXPECT_TRUE(cancelled);
  write_text_file(target->destination(), "half");
  // With true as the second argument, the given text is replaced by the common one for cancelled
  // downloads.
  target->failed("the user cancelled", true);
  EXPECT_EQ(row->reason, kCancelledText);
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(Downloads, WhatADeadRunLeftIsSweptBeforeTheFirstDownload) {
  // Gets the id of a process that is certainly over: the child exits at once and waitpid collects
  // it. _exit skips the cleanup that the copied test program would otherwise run in the child.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = ".sorvani-" + std::to_string(child) + "-0123456789ab.part";
  // The parent of the test process serves as the other run that is still alive, so its file must
  // survive the sweep.
  const std::string live = ".sorvani-" + std::to_string(::getppid()) + "-0123456789ab.part";
  write_text_file(downloaded(dead), "half a file");
  write_text_file(downloaded(live), "another run's, still going");
  EXPECT_EQ(save("a.bin", "bytes"), std::nullopt);
  // The dead run's file is gone. The live one starts with a dot and so sorts before "a.bin".
  EXPECT_EQ(entries(), (std::vector<std::string>{live, "a.bin"}));
}

// Of the six cookies two fit. The others fail on one point each: path /private, another domain, an
// expiry of 1, which is one second after the epoch, and a tab in the name. The rows with 0 there
// carry no expiry date.
TEST_F(Downloads, CarriesThePageSessionOnlyWhereItsCookiesBelong) {
  // The cookie store's view of the site, as the shell hands it over.
  window->session.cookies = {
      {"sid", "s3cret", "127.0.0.1", "/", false, true, 0},
      {"secure_only", "tls", "127.0.0.1", "/", true, false, 0},
      {"elsewhere_on_the_site", "p", "127.0.0.1", "/private", false, false, 0},
      {"elsewhere", "no", "example.org", "/", false, false, 0},
      {"expired", "old", "127.0.0.1", "/", false, false, 1},
      {"bad\tname", "x", "127.0.0.1", "/", false, false, 0},
  };
  // The same server under another host name, which is enough to make the redirect leave the
  // cookies' site.
  const std::string cross_host = "http://localhost:" + std::to_string(server->http_port()) + "/echo-headers";
  const struct {
    std::string url;
    std::set<std::string> cookies;  // those the Cookie header sent
  } cases[] = {
      // (curl counts loopback as secure, as browsers do, so the secure cookie goes over http here too.)
      {http("/echo-headers"), {"sid=s3cret", "secure_only=tls"}},
      {https("/echo-headers"), {"sid=s3cret", "secure_only=tls"}},
      // A redirect to another host takes none of the site's cookies along.
      {http("/redirect-to?url=" + cross_host), {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string name = "headers" + std::to_string(n++) + ".txt";
    ASSERT_EQ(download(c.url, name), std::nullopt);
    const std::string headers = read_text_file(downloaded(name));
    // A set, because the order of the cookies in the header is not part of the check.
    std::set<std::string> sent;
    if (const auto start = headers.find("Cookie: "); start != std::string::npos) {
      std::string_view list(headers);
      // Skips the eight characters of "Cookie: " and stops at the end of the line. The loop then
      // splits "sid=s3cret; secure_only=tls" at each "; ".
      list = list.substr(start + 8, headers.find('\n', start) - start - 8);
      while (!list.empty()) {
        const auto end = list.find("; ");
        sent.emplace(list.substr(0, end));
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 2);
      }
    }
    EXPECT_EQ(sent, c.cookies) << headers;
  }
  // The session is asked for once per download, with the address first requested. The redirect in
  // the third case causes no further request.
  EXPECT_EQ(window->session_requests, (std::vector<std::string>{cases[0].url, cases[1].url, cases[2].url}));
}

// The value of header `name` in an /echo-headers answer; nullopt when it was not sent.
std::optional<std::string> header(const std::string& headers, const std::string& name) {
  // The line break in front keeps a name from matching the tail of a longer one. For the first
  // header to be found as well, callers put a line break before the text.
  const auto start = headers.find("\n" + name + ": ");
  if (start == std::string::npos) return std::nullopt;
  // The 3 stands for the line break before the name and the colon and space after it.
  const auto value = start + name.size() + 3;
  return headers.substr(value, headers.find('\n', value) - value);
}

TEST_F(Downloads, CarriesTheWebViewsUserAgentAndLanguages) {
  window->session.user_agent = "Mozilla/5.0 (X11; Linux x86_64) TestEngine/1.0";
  window->session.accept_language = "de-DE,de;q=0.90,en;q=0.80";
  ASSERT_EQ(download(http("/redirect-to?url=/echo-headers"), "headers.txt"), std::nullopt);
  const std::string headers = "\n" + read_text_file(downloaded("headers.txt"));
  // On the hop after a redirect too.
  EXPECT_EQ(header(headers, "User-Agent"), window->session.user_agent) << headers;
  EXPECT_EQ(header(headers, "Accept-Language"), window->session.accept_language) << headers;

  // A value with a line break of its own is not sent at all.
  window->session.user_agent = "agent\r\nX-Smuggled: 1";
  // One value has a carriage return and line feed, the other a bare line feed. Either would start
  // a header line of its own if it were passed on.
  window->session.accept_language = "en\nX-Smuggled: 2";
  ASSERT_EQ(download(http("/echo-headers"), "smuggled.txt"), std::nullopt);
  const std::string smuggled = "\n" + read_text_file(downloaded("smuggled.txt"));
  EXPECT_EQ(smuggled.find("X-Smuggled"), std::string::npos) << smuggled;
  // The whole value is dropped, not cut at the line break: the harmless "en" is not sent either.
  EXPECT_EQ(header(smuggled, "Accept-Language"), std::nullopt) << smuggled;
}

// strict-origin-when-cross-origin on every hop: the page's whole address to
// its own origin, the origin alone to another, nothing from https to http.
TEST_F(Downloads, TheRefererFollowsTheBrowsersPolicyOnEveryHop) {
  // The query makes the page's full address easy to tell from its origin, so sending too much
  // would show in the comparison.
  const std::string page = https("/app/page?secret=tok123");
  const std::string page_origin = https("/");
  window->session.referrer = page;
  // Another origin: same server, by another name.
  const std::string other_host = "https://localhost:" + std::to_string(server->https_port()) + "/echo-headers";
  const struct {
    std::string url;
    std::optional<std::string> referer;
  } cases[] = {
      {https("/echo-headers"), page},
      {https("/redirect-to?url=/echo-headers"), page},
      {https("/redirect/3"), page},
      {other_host, page_origin},
      {https("/redirect-to?url=" + other_host), page_origin},
      {http("/echo-headers"), std::nullopt},
      {https("/redirect-to?url=" + http("/echo-headers")), std::nullopt},
      // Back from another origin to the page's: whole again, as browsers do.
      {"https://localhost:" + std::to_string(server->https_port()) + "/redirect-to?url=" + https("/echo-headers"),
       page},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string name = "referer" + std::to_string(n++) + ".txt";
    ASSERT_EQ(download(c.url, name), std::nullopt);
    const std::string headers = "\n" + read_text_file(downloaded(name));
    // A /redirect/ chain ends at a page that says "arrived" and does not echo headers. Just the
    // arrival can be checked there, so that the referrer does not disturb the redirects.
    // "/redirect-to" does not contain this text and goes on to the header check.
    if (c.url.find("/redirect/") != std::string::npos) {
      EXPECT_EQ(read_text_file(downloaded(name)), "arrived");
      continue;
    }
    EXPECT_EQ(header(headers, "Referer"), c.referer) << headers;
  }
}

TEST_F(Downloads, GoesThroughTheProxyTheSystemNames) {
  // The test server plays the proxy as well, answering /bytes/10 for a host name it has nothing to
  // do with.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server->http_port());
  // A name nobody can resolve: only the proxy can fetch it.
  const std::string far_away = "http://far-away.invalid/bytes/10";
  const struct {
    std::vector<std::string> proxies;
    bool saved;
  } cases[] = {
      {{proxy}, true},
      {{"gopher://127.0.0.1:1", proxy}, true},  // the first one curl can use
      {{"direct://"}, false},
      {{"gopher://127.0.0.1:1"}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.proxies));
    window->session.proxies = c.proxies;
    const std::string name = "far" + std::to_string(n++) + ".bin";
    const Reply reply = download(far_away, name);
    if (c.saved) {
      EXPECT_EQ(reply, std::nullopt);
      EXPECT_EQ(read_text_file(downloaded(name)), test_pattern(10));
    } else {
      ASSERT_TRUE(reply.has_value());
      EXPECT_TRUE(reply->starts_with("Network Error: ")) << *reply;
    }
  }
}

TEST(CurlProxy, TakesTheFirstProxyCurlCanUse) {
  using List = std::vector<std::string>;
  // An empty result means a direct connection, while nullopt means that no entry was usable.
  // Entries are tried in order and unusable ones skipped. Schemes are matched without regard to
  // case, and "socks" and "socks5" become "socks5h", which leaves looking up the host name to the
  // proxy.
  const struct {
    List proxies;
    std::optional<std::string> chosen;
  } cases[] = {
      {{"direct://"}, ""},
      {{"http://proxy:3128", "direct://"}, "http://proxy:3128"},
      {{"HTTPS://proxy:443"}, "https://proxy:443"},
      {{"socks://proxy:1080"}, "socks5h://proxy:1080"},
      {{"socks5://proxy:1080"}, "socks5h://proxy:1080"},
      {{"socks4a://proxy:1080"}, "socks4a://proxy:1080"},
      {{"socks4://proxy:1080"}, "socks4://proxy:1080"},
      {{"ftp://proxy:21", "http://proxy:3128"}, "http://proxy:3128"},
      {{"not a proxy", "direct://"}, ""},
      {{"ftp://proxy:21"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.proxies));
    EXPECT_EQ(curl_proxy(c.proxies), c.chosen);
  }
}

TEST_F(Downloads, AWebPageInPlaceOfAFileIsRefused) {
  // A page is refused when the address ends like a file and neither the wished name nor the answer
  // allows for a page. The extension is read from the path alone: in "/page/report?format=.csv"
  // the ".csv" belongs to the query, so the page is saved.
  const struct {
    std::string url;
    std::string name;
    bool refused;
  } cases[] = {
      {http("/page/data.csv"), "data.csv", true},
      {http("/page/data.csv"), "saved as.PDF", true},
      {http("/page/data.CSV"), "", true},
      // What the caller asked for is a page, or the answer says it is a file.
      {http("/page/data.csv"), "data.html", false},
      {http("/page/data.csv"), "data.HTM", false},
      {http("/page/index.html"), "index.txt", false},
      {http("/attached-page/data.csv"), "data.csv", false},
      // The address does not look like a file: the page is what was asked for.
      {http("/page/report"), "report.pdf", false},
      {http("/page/report?format=.csv"), "report.csv", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " as " + c.name);
    // Files from accepted cases pile up from row to row, so each row is compared with the listing
    // before it: unchanged when refused, one entry more when saved.
    const auto before = entries();
    const Reply reply = download(c.url, c.name);
    if (c.refused) {
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(*reply, "Network Error: the server answered with a web page, not a file");
      EXPECT_EQ(new_toasts(), (Toasts{kStart, kFailure}));
      EXPECT_EQ(entries(), before) << "something was saved";
    } else {
      EXPECT_EQ(reply, std::nullopt);
      EXPECT_EQ(new_toasts(), (Toasts{kStart, kSuccess}));
      EXPECT_EQ(entries().size(), before.size() + 1);
    }
  }
}

}  // namespace
}  // namespace sorvani::invoke
