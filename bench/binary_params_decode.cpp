// Decoding speed of the binary save command's arguments when the page sends
// the bytes as a JSON list of numbers: 50 million elements, as the page
// bridge delivers them. Goal: at least 300 MB of JSON text per second.
//
// Usage: bench_binary_params_decode [elements] [rounds]

#include <sys/resource.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "app/invoke/command_params.h"
#include "util/json_reader.h"

namespace {

// CPU time of this thread: on a busy machine wall time says more about the
// neighbours than about the decoder.
double thread_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double peak_rss_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // reported in KiB
}

std::string make_arguments(std::size_t elements) {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text = R"({"params":{"filename":"big.bin","binary":[)";
  text.reserve(text.size() + elements * 4 + 8);
  char number[4];
  for (std::size_t i = 0; i < elements; ++i) {
    if (i != 0) text.push_back(',');
    int value = byte(random);
    int length = 0;
    if (value >= 100) number[length++] = static_cast<char>('0' + value / 100);
    if (value >= 10) number[length++] = static_cast<char>('0' + value / 10 % 10);
    number[length++] = static_cast<char>('0' + value % 10);
    text.append(number, static_cast<std::size_t>(length));
  }
  text += "]}}";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t elements = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 50'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

  const std::string text = make_arguments(elements);
  const double text_mb = static_cast<double>(text.size()) / 1e6;
  const double rss_with_text = peak_rss_mb();
  std::printf("elements: %zu, JSON text: %.1f MB, peak memory before decoding: %.1f MB\n", elements, text_mb,
              rss_with_text);

  double best = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_seconds();
    auto params = sorvani::json::read_member<sorvani::invoke::BinaryDownloadParams>(text, "params");
    const double cpu_seconds = thread_seconds() - cpu_start;
    const auto end = std::chrono::steady_clock::now();
    if (!params || !*params || (*params)->binary.size() != elements) {
      std::fprintf(stderr, "decoding failed: %s\n", params ? "wrong size" : params.error_message().c_str());
      return 1;
    }
    const double seconds = std::chrono::duration<double>(end - start).count();
    const double rate = text_mb / cpu_seconds;
    if (rate > best) best = rate;
    std::printf("round %d: %.3f s CPU, %.0f MB/s (wall %.3f s, %.0f MB/s)\n", round + 1, cpu_seconds, rate, seconds,
                text_mb / seconds);
  }
  const double peak = peak_rss_mb();
  std::printf("best: %.0f MB/s of CPU time (goal 300 MB/s)\n", best);
  std::printf("peak memory: %.1f MB (%.1f MB above the text; the bytes alone are %.1f MB)\n", peak,
              peak - rss_with_text, static_cast<double>(elements) / 1e6);
  return 0;
}
