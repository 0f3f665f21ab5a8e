// Where a new-window request goes, step by step: the site's addresses to the
// main window, others to the system browser, redirectors followed first.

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
    bool first;
    NewWindowStep step;
  } cases[] = {
      {"", true, Wait},
      {"about:blank", true, Wait},
      {"https://app.example/second", true, MainWindow},
      {"https://app.example/second", false, MainWindow},
      {"https://other.example/page", true, Browser},
      {"https://other.example/page", false, Browser},
      {"mailto:someone@example.org", true, Browser},
      {"MAILTO:someone@example.org", false, Browser},
      {"file:///etc/hostname", true, Drop},
      {"sorvani-ipc://localhost/x", false, Drop},
      {"javascript:alert(1)", true, Drop},
      // A redirector is followed where it starts; a later step is where it went.
      {"https://app.example/url.php?url=https%3A%2F%2Fother.example%2F", true, Follow},
      {"https://app.example/url.php?url=https%3A%2F%2Fother.example%2F", false, MainWindow},
      {"https://other.example/url.php?url=https%3A%2F%2Fapp.example%2F", true, Browser},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + (c.first ? " (first)" : " (later)"));
    EXPECT_EQ(new_window_step(c.uri, c.first, own_site), c.step);
  }
}

}  // namespace
}  // namespace sorvani::shell
