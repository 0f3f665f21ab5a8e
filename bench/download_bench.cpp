// URL download throughput against the curl command line on the same local
// file, and the program's peak memory growth while downloading.
//
//   bench_download [MEBIBYTES=1024] [ROUNDS=3]

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>

#include "../tests/support/download_test_server.h"
#include "../tests/support/temp_folder.h"
#include "../tests/unit/fake_shell.h"
#include "app/invoke/commands.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the number that follows a field's name in the kernel's status listing, where memory
// sizes are in KiB. The name must include its colon: std::stol skips the blanks before the digits
// but throws on any other character. The result is -1 when no line starts with the name.
long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
  const long mebibytes = argc > 1 ? std::atol(argv[1]) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const long long bytes = static_cast<long long>(mebibytes) * 1024 * 1024;

  ::setenv("no_proxy", "*", 1);
  // HOME and the configuration folder are pointed in here before the app object exists, so that
  // the download lands in this folder's Downloads and not among the user's own files.
  sorvani::testing::TempFolder home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  sorvani::testing::DownloadTestServer server;
  const std::string url = server.http_url("/bytes/" + std::to_string(bytes));
  const std::string downloads = home / "Downloads";
  std::filesystem::create_directories(downloads);

  sorvani::testing::FakeApp app;
  app.add(std::make_shared<sorvani::testing::FakeWindow>("mivo"));

  // Larger than any real time, so the first round replaces both. With zero rounds they stay equal
  // and the ratio prints as 1.00.
  double best_curl = 1e30, best_ours = 1e30;
  long peak_growth_kib = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string curl_file = home / "curl.out";
    const std::string command = "curl -s -o '" + curl_file + "' '" + url + "'";
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    const double curl_seconds = seconds_since(start);
    std::filesystem::remove(curl_file);

    // Peak RSS from here on (writing 5 to clear_refs resets VmHWM).
    std::ofstream("/proc/self/clear_refs") << "5";
    // Taken right after the reset, so the high-water mark read later minus this value is the
    // growth during the download alone.
    const long rss_before = status_kib("VmRSS:");
    // The command returns before the file is saved. Waiting on the future also keeps this promise
    // alive, which the callback holds by reference.
    std::promise<std::optional<std::string>> done;
    start = Clock::now();
    sorvani::invoke::download_file(app, {url, "big.bin"},
                                   [&](std::optional<std::string> failure) { done.set_value(failure); });
    const auto failure = done.get_future().get();
    const double our_seconds = seconds_since(start);
    const long growth = status_kib("VmHWM:") - rss_before;
    if (failure) {
      std::fprintf(stderr, "download failed: %s\n", failure->c_str());
      return 1;
    }
    const auto saved = std::filesystem::file_size(downloads + "/big.bin");
    // Removed so that the next round finds the name big.bin free again and measures a fresh file.
    std::filesystem::remove(downloads + "/big.bin");
    if (static_cast<long long>(saved) != bytes) {
      std::fprintf(stderr, "saved %llu bytes, expected %lld\n", static_cast<unsigned long long>(saved), bytes);
      return 1;
    }

    std::printf("round %d: curl %.2f s (%.0f MB/s), download_file %.2f s (%.0f MB/s), peak memory growth %.1f MB\n",
                round + 1, curl_seconds, bytes / curl_seconds / 1e6, our_seconds, bytes / our_seconds / 1e6,
                growth / 1024.0);
    best_curl = std::min(best_curl, curl_seconds);
    best_ours = std::min(best_ours, our_seconds);
    peak_growth_kib = std::max(peak_growth_kib, growth);
  }
  // Times keep their minimum and memory its maximum. Curl's time is on top: 2.0 s against our 2.5
  // s gives 0.80, just reaching the goal.
  std::printf(
      "%ld MiB, best of %d: throughput ratio to curl %.2f (goal >= 0.8), peak memory growth %.1f MB (goal < 64)\n",
      mebibytes, rounds, best_curl / best_ours, rounds > 0 ? peak_growth_kib / 1024.0 : 0.0);
  return 0;
}
