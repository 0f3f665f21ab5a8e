#include "util/origin.h"

#include <gtest/gtest.h>

#include <string>

namespace sorvani {
namespace {

TEST(OriginOf, KeepsSchemeHostAndPortOnly) {
  const struct {
    std::string uri;
    std::string origin;
  } cases[] = {
      {"https://github.com/notifications?q=1#top", "https://github.com"},
      {"https://localhost:8443/page", "https://localhost:8443"},
      {"HTTPS://GitHub.COM/", "https://github.com"},
      {"https://user:secret@site.test:8443/x", "https://site.test:8443"},
      {"https://site.test", "https://site.test"},
      {"https://site.test:/x", "https://site.test"},
      {"https://site.test:0443/", "https://site.test:443"},
      {"https://[::1]:8443/x", "https://[::1]:8443"},
      {"sorvani://localhost/index.html", "sorvani://localhost"},
      // No host, or no address at all: no origin to compare.
      {"about:blank", ""},
      {"mailto:someone@example.com", ""},
      {"data:text/html,<p>", ""},
      {"file:///home/user/a.html", ""},
      {"/relative/path", ""},
      {"", ""},
      {"https://site.test:99999/", ""},
      {"https://site.test:8a/", ""},
      {"https://[::1/", ""},
      {"https://[::1]x/", ""},
      {"ht tp://site.test/", ""},
      {"https://site .test/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_of(c.uri), c.origin) << c.uri;
}

}  // namespace
}  // namespace sorvani
