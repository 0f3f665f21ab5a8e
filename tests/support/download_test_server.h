#pragma once
// Starts tests/support/download_test_server.py on free local ports, with a
// self-signed certificate made for this run, and stops it again.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

extern char** environ;

namespace sorvani::testing {

class DownloadTestServer {
 public:
  // Throws when the server does not come up within 30 seconds.
  DownloadTestServer() {
    char folder_template[] = "/tmp/sorvani-server-XXXXXX";
    if (::mkdtemp(folder_template) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = folder_template;
    cert_file_ = folder_ + "/cert.pem";
    const std::string key_file = folder_ + "/key.pem";
    const std::string make_cert =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost "
        "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
        key_file + "' -out '" + cert_file_ + "' >/dev/null 2>&1";
    if (std::system(make_cert.c_str()) != 0) throw std::runtime_error("openssl could not make a test certificate");

    const std::string script =
        (std::filesystem::path(__FILE__).parent_path() / "download_test_server.py").lexically_normal().string();
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::string python = "/usr/bin/python3", cert_flag = "--cert", key_flag = "--key";
    char* argv[] = {
        python.data(),   const_cast<char*>(script.c_str()),   cert_flag.data(), const_cast<char*>(cert_file_.c_str()),
        key_flag.data(), const_cast<char*>(key_file.c_str()), nullptr};
    const int spawned = ::posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_ = to_child[1];
    if (spawned != 0) {
      ::close(from_child[0]);
      pid_ = -1;
      throw std::runtime_error("cannot start " + python);
    }

    // The first line names the ports; it is written once both listen.
    std::string line;
    pollfd waiting{from_child[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
      if (::poll(&waiting, 1, 30000) <= 0) break;
      char buffer[64];
      const ssize_t n = ::read(from_child[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(from_child[0]);
    std::istringstream ports(line);
    if (!(ports >> http_port_ >> https_port_)) {
      stop();
      throw std::runtime_error("the test server did not start: " + script);
    }
  }

  ~DownloadTestServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  DownloadTestServer(const DownloadTestServer&) = delete;
  DownloadTestServer& operator=(const DownloadTestServer&) = delete;

  std::string http_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(http_port_) + path;
  }
  std::string https_url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(https_port_) + path;
  }
  int http_port() const { return http_port_; }
  int https_port() const { return https_port_; }
  // The self-signed certificate the HTTPS side presents.
  const std::string& cert_file() const { return cert_file_; }

 private:
  void stop() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  std::string folder_;
  std::string cert_file_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int http_port_ = 0;
  int https_port_ = 0;
};

// The bytes /bytes/N and /stall send: byte i is i % 251.
inline std::string test_pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

}  // namespace sorvani::testing
