// The Referer by strict-origin-when-cross-origin, as a table.

#include "app/invoke/referrer_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace sorvani::invoke {
namespace {

TEST(ReferrerPolicy, FollowsStrictOriginWhenCrossOrigin) {
  const std::string page = "https://app.example.com/files/list?secret=tok123";
  const struct {
    const char* name;
    std::string page;
    std::string target;
    std::string referer;  // empty: none sent
  } cases[] = {
      {"same origin: the whole address", page, "https://app.example.com/download/7", page},
      {"same origin, explicit default port", page, "https://app.example.com:443/d", page},
      {"same origin, host in capitals", page, "https://APP.example.com/d", page},
      {"another host: the origin only", page, "https://cdn.example.net/f?x=1", "https://app.example.com/"},
      {"a subdomain is another origin", page, "https://dl.app.example.com/f", "https://app.example.com/"},
      {"another port", page, "https://app.example.com:8443/f", "https://app.example.com/"},
      {"https to http, same host: none", page, "http://app.example.com/files/list", ""},
      {"https to http, other host: none", page, "http://cdn.example.net/f", ""},
      {"http to https: the origin", "http://app.example.com/p?q=1", "https://app.example.com/p",
       "http://app.example.com/"},
      {"http to http, same origin", "http://app.example.com/p?q=1", "http://app.example.com/x",
       "http://app.example.com/p?q=1"},
      {"the origin keeps a port of its own", "https://localhost:48443/dl?a=b", "https://localhost:48444/x",
       "https://localhost:48443/"},
      {"user name, password and fragment never go", "https://u:pw@app.example.com/p?q=1#part",
       "https://app.example.com/x", "https://app.example.com/p?q=1"},
      {"a fragment never goes to another origin either", "https://app.example.com/#part", "https://other.org/",
       "https://app.example.com/"},
      {"an address without a path gets one", "https://app.example.com", "https://app.example.com/x",
       "https://app.example.com/"},
      {"IPv6 hosts", "https://[::1]:48443/p?q", "https://[::1]:48444/x", "https://[::1]:48443/"},
      {"a page of no web scheme: none", "file:///home/user/page.html", "https://app.example.com/", ""},
      {"a blob: page: none", "blob:https://app.example.com/1b9d6bcd", "https://app.example.com/", ""},
      {"no page: none", "", "https://app.example.com/", ""},
      {"a relative page address: none", "/files/list", "https://app.example.com/", ""},
      {"a target of no web scheme: none", page, "ftp://app.example.com/f", ""},
      {"an unparsable target: none", page, "https://", ""},
      {"a very long address: the origin", "https://app.example.com/p?" + std::string(kMaxReferrerLength, 'a'),
       "https://app.example.com/x", "https://app.example.com/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(referrer_for(c.page, c.target), c.referer);
  }
}

}  // namespace
}  // namespace sorvani::invoke
