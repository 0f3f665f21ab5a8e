#include "util/user_languages.h"

#include <algorithm>
#include <cstdio>

namespace sorvani {

std::vector<std::string> user_language_tags(const std::vector<std::string>& locale_names) {
  std::vector<std::string> tags;
  for (const std::string& name : locale_names) {
    if (name.empty() || name.find_first_of(".@") != std::string::npos || name == "C" || name == "POSIX") continue;
    std::string tag = name;
    std::replace(tag.begin(), tag.end(), '_', '-');
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  }
  if (tags.empty()) tags.emplace_back("en-US");
  return tags;
}

std::string accept_language(const std::vector<std::string>& tags) {
  if (tags.empty()) return "en";
  // The engine's steps: 0.1 apart under ten languages, 0.05 under twenty, else 0.01.
  const int step = tags.size() < 10 ? 10 : tags.size() < 20 ? 5 : 1;
  std::string header;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) header += ',';
    header += tags[i];
    const int quality = 100 - static_cast<int>(i) * step;
    if (quality > 0 && quality < 100) {
      char text[16];
      std::snprintf(text, sizeof text, ";q=%d.%02d", quality / 100, quality % 100);
      header += text;
    }
  }
  return header;
}

}  // namespace sorvani
