// What a site's notification may put on the desktop: cut to a length a
// desktop shows, without control or direction characters that could make it
// lie.

#include "util/notification_text.h"

#include <gtest/gtest.h>

#include <string>

#include "util/utf8.h"

namespace sorvani {
namespace {

using namespace std::string_literals;

const std::string kEllipsis = "\u2026";

std::string repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(NotificationText, CleansTitlesAndBodies) {
  const struct {
    const char* name;
    std::string page;
    std::string title;  // as the desktop gets it
    std::string body;
  } cases[] = {
      {"plain", "Build finished", "Build finished", "Build finished"},
      {"markup stays text (escaped later)", "3 < 4 & <b>", "3 < 4 & <b>", "3 < 4 & <b>"},
      {"line breaks", "one\ntwo", "onetwo", "one\ntwo"},
      {"Unicode line and paragraph separators", "one\u2028two\u2029three", "onetwothree", "one\ntwo\nthree"},
      {"carriage return and tab", "one\r\ntwo\tthree", "onetwothree", "one\ntwothree"},
      {"NUL does not cut", "before\0after"s, "beforeafter", "beforeafter"},
      {"other C0 controls and DEL", "a\x01\x07\x1b[31mb\x7f"s, "a[31mb", "a[31mb"},
      {"C1 controls", "a\u0085b\u009bc", "abc", "abc"},
      {"right-to-left override", "invoice \u202egnp.exe", "invoice gnp.exe", "invoice gnp.exe"},
      {"every embedding, override and isolate", "\u202a1\u202b2\u202c3\u202d4\u202e5\u20666\u20677\u20688\u20699",
       "123456789", "123456789"},
      {"marks are kept", "\u200eleft\u200f \u061c", "\u200eleft\u200f \u061c", "\u200eleft\u200f \u061c"},
      {"other scripts and emoji", "\u4e0b\u8f7d\u6210\u529f \U0001F389", "\u4e0b\u8f7d\u6210\u529f \U0001F389",
       "\u4e0b\u8f7d\u6210\u529f \U0001F389"},
      {"broken UTF-8", "a\xff\xc3(b", "a\ufffd\ufffd(b", "a\ufffd\ufffd(b"},
      {"empty", "", "", ""},
      {"nothing but controls", "\x01\x02\n\r"s, "", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(notification_title(c.page), c.title);
    EXPECT_EQ(notification_body(c.page), c.body);
  }
}

TEST(NotificationText, CutsWithAnEllipsis) {
  const struct {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string cut;
  } cases[] = {
      {"short enough", "abcde", 5, "abcde"},
      {"one too many", "abcdef", 5, "abcd" + kEllipsis},
      {"characters, not bytes", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 5, "\u00e9\u00e9\u00e9\u00e9" + kEllipsis},
      {"four-byte characters", repeat("\U0001F600", 6), 5, repeat("\U0001F600", 4) + kEllipsis},
      {"dropped characters do not count", "a\x01\x02\x03\u202eb", 2, "ab"},
      {"no blank before the ellipsis", "abc   defgh", 5, "abc" + kEllipsis},
      {"a mark stays with its letter", "abce\u0301fg", 5, "abc" + kEllipsis},
      {"a joined emoji is not split", "ab\U0001F469\u200D\U0001F4BBxyz", 5, "ab" + kEllipsis},
      {"a skin tone stays with its emoji", "abc\U0001F44D\U0001F3FDxyz", 5, "abc" + kEllipsis},
      {"limit of one", "abc", 1, kEllipsis},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(notification_text(c.text, true, c.limit), c.cut);
  }
}

TEST(NotificationText, HugeTextsComeOutAtTheLimits) {
  const std::string title = notification_title(std::string(1 << 20, 'T'));
  EXPECT_EQ(title, std::string(kNotificationTitleLimit - 1, 'T') + kEllipsis);
  const std::string body = notification_body(repeat("line\n", 800 * 1024));
  EXPECT_TRUE(body.ends_with(kEllipsis)) << body;
  EXPECT_TRUE(is_valid_utf8(body));
  EXPECT_LE(body.size(), kNotificationBodyLimit + 2);  // the ellipsis is three bytes
  // A million controls before the text: dropped, and the text is kept.
  EXPECT_EQ(notification_body(std::string(1 << 20, '\x01') + "text"), "text");
}

}  // namespace
}  // namespace sorvani
