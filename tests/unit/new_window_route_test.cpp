// Where a new-window request goes, step by step: the site's addresses to the
// main window, others to the system browser, redirectors told by
// the address they carry.

#include <gtest/gtest.h>

#include <string>

#include "shell/new_window_route.h"

namespace sorvani::shell {
namespace {

const std::string kSite = "https://app.example";

bool own_site(const std::string& uri) {
  return uri.rfind(kSite + "/", 0) == 0 || uri == kSite || uri.rfind("HTTPS://APP.EXAMPLE/", 0) == 0;
}

TEST(NewWindowRoute, RedirectorsCarryAnotherSitesAddress) {
  const struct {
    const char* uri;
    bool redirector;
  } cases[] = {
      {"https://app.example/url.php?url=https%3A%2F%2Fwww.phpmyadmin.net%2F", true},
      {"https://app.example/redirect?to=https://other.example/page?x=1", true},
      {"https://app.example/out?lang=en&u=http%3A%2F%2Fother.example", true},
      {"https://app.example/out?u=HTTPS%3A%2F%2Fother.example", true},                // scheme names in any case
      {"https://app.example/url.php?url=https%3A%2F%2Fapp.example%2Fsecond", false},  // back to the site
      {"https://app.example/search?q=https+is+safe", false},                          // words, no address
      {"https://app.example/search?q=mailto%3Asomeone%40example.org", false},
      {"https://app.example/page#to=https://other.example", false},  // the fragment is no query
      {"https://app.example/go?https://other.example", false},       // a value needs a name
      {"https://app.example/second", false},
      {"https://app.example/bad?url=%zzhttps://other.example", false},
      {"https://app.example/trailing?url=https://other.example%", true},  // a broken escape is kept as it is
      {"ftp://app.example/x?url=https://other.example", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(carries_other_address(c.uri, own_site), c.redirector);
  }
}

TEST(NewWindowRoute, StepsByWhereTheNavigationIs) {
  using enum NewWindowStep;
  const struct {
    const char* uri;
    NewWindowStep step;
  } cases[] = {
      {"", Wait},
      {"about:blank", Wait},
      {"https://app.example/second", MainWindow},
      {"https://other.example/page", Browser},
      {"mailto:someone@example.org", Browser},
      {"MAILTO:someone@example.org", Browser},
      {"file:///etc/hostname", Drop},
      {"sorvani-ipc://localhost/x", Drop},
      {"javascript:alert(1)", Drop},
      // A redirector of the site loads in the main window, which watches where its page goes.
      {"https://app.example/url.php?url=https%3A%2F%2Fother.example%2F", MainWindow},
      {"https://other.example/url.php?url=https%3A%2F%2Fapp.example%2F", Browser},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(new_window_step(c.uri, own_site), c.step);
  }
}

}  // namespace
}  // namespace sorvani::shell
