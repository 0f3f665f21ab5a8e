/*
 * Gives a test its own scratch directory, plus helpers that write and read whole text files. Paths
 * are handed out as plain strings, so they must not be used once the owning object is gone.
 */
#pragma once
// A fresh folder under /tmp, removed with everything in it at the end.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace sorvani::testing {

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp fills in the six X characters in place, so the name must be a writable array.
    char name[] = "/tmp/sorvani-test-XXXXXX";
    if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~TempFolder() {
    // A destructor must not throw, so failures go into this error_code. A folder gets its mode
    // back before increment steps into it.
    std::error_code ignored;
    // Tests may have taken the write bit away.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void write_text_file(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace sorvani::testing
