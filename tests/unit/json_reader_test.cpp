/*
 * Checks how JSON text is read into records and, above all, the exact message and position of each
 * error. Small records get a Layout that names their fields; read and read_member then fill them
 * from text. Most bad inputs are table rows of a text and its expected error, run through two
 * parameterised fixtures. Many texts come from sample_with, which changes one value of a fixed
 * valid text, so the expected columns can be counted from that text. The later tests cover
 * numbers, nesting depth, byte lists and attachments, whose storage is moved into the record.
 */
#include "util/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Point {
  double x = 0;
  double y = 0;
};

// Has one member for each kind of value under test. Only note is optional, so a text without any
// of the others must fail.
struct Sample {
  std::string text;
  bool flag = false;
  double number = 0;
  std::vector<Point> points;
  std::optional<std::string> note;
  sorvani::Bytes bytes;
};

// Its single field is optional, so an object cannot fail for a missing field, and unknown keys are
// skipped.
struct Loose {
  std::optional<std::string> text;
};

}  // namespace

namespace sorvani::json {

// The specialisations stand in the template's own namespace, outside the unnamed one, and must
// come before the first use that would instantiate them. The name given here is what messages
// show, as in "expected struct Point".
template <>
struct Layout<Point> {
  static constexpr std::string_view name = "Point";
  static constexpr Field<Point> fields[] = {field<&Point::x>("x"), field<&Point::y>("y")};
};

template <>
struct Layout<Loose> {
  static constexpr std::string_view name = "Loose";
  static constexpr Field<Loose> fields[] = {field<&Loose::text>("text")};
};

template <>
struct Layout<Sample> {
  static constexpr std::string_view name = "Sample";
  // The order of this list is part of the behaviour under test: it gives the positions when a
  // record is written as a list, and decides which missing field is reported first. Moving an
  // entry changes the expected results below.
  static constexpr Field<Sample> fields[] = {
      field<&Sample::text>("text"),     field<&Sample::flag>("flag"), field<&Sample::number>("number"),
      field<&Sample::points>("points"), field<&Sample::note>("note"), field<&Sample::bytes>("bytes"),
  };
};

namespace {

// A Sample text with one member's value replaced; the others are valid.
std::string sample_with(const std::string& key, const std::string& value) {
  // In this text the values begin at column 9 for text, 20 for flag, 34 for number, 45 for points
  // and 56 for bytes. The columns expected in the tables are counted from these, so a change here
  // shifts them.
  std::string text = R"({"text":"t","flag":true,"number":1,"points":[],"bytes":[]})";
  const std::string member = "\"" + key + "\":";
  const auto at = text.find(member);
  // A key the base text lacks, such as note, is added at the end in place of the closing brace.
  // Its value then begins at column 66.
  if (at == std::string::npos) return text.substr(0, text.size() - 1) + "," + member + value + "}";
  const auto start = at + member.size();
  // The old value ends at the next comma or brace; for a list the search starts at its ']', so
  // that a comma inside it would not count. For flag, "true" is cut out between the colon and the
  // comma.
  const auto end = text.find_first_of(",}", text[start] == '[' ? text.find(']', start) : start);
  return text.replace(start, end - start, value);
}

TEST(JsonReader, ReadsObjectFormSkippingUnknownKeysWithAnyValue) {
  // The two points use both forms a record may take, an object and a list, within one array.
  // Unknown keys stand before, between and after the known ones, to show that reading goes on
  // correctly after a skipped value.
  auto sample = read<Sample>(R"({"extra": {"deep": [1, {"x": null}, "s"]}, "text": "hi", "flag": false,
    "number": -2.5, "points": [{"x": 1, "y": 2}, [3, 4.5]], "note": "n", "bytes": [0, 255, 7],
    "more": [[], {}], "last": true})");
  ASSERT_TRUE(sample.ok()) << sample.error_message();
  EXPECT_EQ(sample->text, "hi");
  EXPECT_FALSE(sample->flag);
  EXPECT_EQ(sample->number, -2.5);
  ASSERT_EQ(sample->points.size(), 2u);
  EXPECT_EQ(sample->points[0].x, 1.0);
  EXPECT_EQ(sample->points[1].y, 4.5);
  EXPECT_EQ(sample->note, "n");
  EXPECT_EQ(sample->bytes, (sorvani::Bytes{0, 255, 7}));
}

TEST(JsonReader, OptionalFieldMayBeAbsentOrNull) {
  // The names are easily mixed up: absent holds the text where note is null, missing the one
  // without the key at all. Both must give an empty optional.
  auto absent = read<Sample>(sample_with("note", "null"));
  ASSERT_TRUE(absent.ok()) << absent.error_message();
  EXPECT_FALSE(absent->note.has_value());
  auto missing = read<Sample>(R"({"text":"t","flag":true,"number":1,"points":[],"bytes":[]})");
  ASSERT_TRUE(missing.ok()) << missing.error_message();
  EXPECT_FALSE(missing->note.has_value());
}

TEST(JsonReader, RecordAsListOfFieldValues) {
  // Values go to fields by position, so the optional note still needs its null; without it the
  // list would be one value short. The integer 1200 is accepted for a double.
  auto sample = read<Sample>(R"(["t", true, 1200, [[1, 2]], null, [9]])");
  ASSERT_TRUE(sample.ok()) << sample.error_message();
  EXPECT_EQ(sample->number, 1200.0);
  EXPECT_EQ(sample->points[0].y, 2.0);
  EXPECT_EQ(sample->bytes, (sorvani::Bytes{9}));
}

struct Case {
  std::string text;
  std::string error;
};

class JsonReaderErrors : public ::testing::TestWithParam<Case> {};

// The whole message is compared, position included, so a change of wording in the reader shows up
// here.
TEST_P(JsonReaderErrors, NamesTheProblemAndWhere) {
  auto sample = read<Sample>(GetParam().text);
  ASSERT_FALSE(sample.ok()) << GetParam().text;
  EXPECT_EQ(sample.error_message(), GetParam().error) << GetParam().text;
}

// Only the first missing field is named, even when points and bytes are absent too. A wrong length
// is reported at the closing bracket, after surplus values have been read: the list of seven says
// 7, not "more than 6". A null also counts as a first use of its key, so the second note is a
// duplicate.
INSTANTIATE_TEST_SUITE_P(
    Fields, JsonReaderErrors,
    ::testing::Values(
        // Fields are checked in order once the object has ended, at its '}'.
        Case{R"({"number":1,"flag":true})", "missing field `text` at line 1 column 24"},
        Case{R"({"text":"a","flag":true})", "missing field `number` at line 1 column 24"},
        // Keys match exactly.
        Case{R"({"Text":"a","flag":true,"number":1,"points":[],"bytes":[]})",
             "missing field `text` at line 1 column 58"},
        // A repeated key fails at its closing quote, even with the same value.
        Case{R"({"text":"a","text":"a"})", "duplicate field `text` at line 1 column 18"},
        Case{R"({"text":"a","note":null,"note":"b"})", "duplicate field `note` at line 1 column 30"},
        // A record as a list must have exactly as many values as fields.
        Case{R"(["t", true, 1, [], null])",
             "invalid length 5, expected struct Sample with 6 elements at line 1 column 24"},
        Case{R"(["t", true, 1, [], null, [], {"x": 1}])",
             "invalid length 7, expected struct Sample with 6 elements at line 1 column 38"},
        Case{R"({"text":"t","flag":true,"number":1,"points":[[1]],"bytes":[]})",
             "invalid length 1, expected struct Point with 2 elements at line 1 column 48"},
        Case{"[]", "invalid length 0, expected struct Sample with 6 elements at line 1 column 2"}));

// A scalar of the wrong type is reported at its last character, a list or map at its opening
// bracket. In the text field, which begins at column 9, "-5" gives column 10 and null column 12,
// while a list gives 9. A number written as 2.0 counts as floating point although its value is
// whole.
INSTANTIATE_TEST_SUITE_P(
    Types, JsonReaderErrors,
    ::testing::Values(
        Case{sample_with("text", "5"), "invalid type: integer `5`, expected a string at line 1 column 9"},
        Case{sample_with("text", "-5"), "invalid type: integer `-5`, expected a string at line 1 column 10"},
        Case{sample_with("text", "1.5"), "invalid type: floating point `1.5`, expected a string at line 1 column 11"},
        Case{sample_with("text", "2.0"), "invalid type: floating point `2.0`, expected a string at line 1 column 11"},
        Case{sample_with("text", "true"), "invalid type: boolean `true`, expected a string at line 1 column 12"},
        Case{sample_with("text", "null"), "invalid type: null, expected a string at line 1 column 12"},
        Case{sample_with("text", "[\"a\"]"), "invalid type: sequence, expected a string at line 1 column 9"},
        Case{sample_with("text", "{}"), "invalid type: map, expected a string at line 1 column 9"},
        Case{sample_with("flag", "\"true\""), "invalid type: string \"true\", expected a boolean at line 1 column 25"},
        Case{sample_with("flag", "1"), "invalid type: integer `1`, expected a boolean at line 1 column 20"},
        Case{sample_with("number", "\"1200\""), "invalid type: string \"1200\", expected f64 at line 1 column 39"},
        Case{sample_with("number", "null"), "invalid type: null, expected f64 at line 1 column 37"},
        Case{sample_with("points", "{}"), "invalid type: map, expected a sequence at line 1 column 45"},
        Case{sample_with("points", "[5]"), "invalid type: integer `5`, expected struct Point at line 1 column 46"},
        Case{sample_with("points", "[{\"x\":\"1\"}]"), "invalid type: string \"1\", expected f64 at line 1 column 53"},
        Case{sample_with("note", "7"), "invalid type: integer `7`, expected a string at line 1 column 66"},
        Case{"\"text\"", "invalid type: string \"text\", expected struct Sample at line 1 column 6"},
        // Texts show as Rust's debug form does.
        Case{sample_with("flag", R"("a\"b\\c\n")"),
             R"(invalid type: string "a\"b\\c\n", expected a boolean at line 1 column 30)"}));

// An integer outside 0 to 255 is an invalid value, anything else an invalid type, and 1e2 is a
// floating point number even though it equals 100. An object is looked into, as it might name an
// attachment, so its error comes later than the opening brace at column 56: at the closing brace,
// 57, when empty, or at the end of the first key, 62, for "data".
INSTANTIATE_TEST_SUITE_P(
    Bytes, JsonReaderErrors,
    ::testing::Values(
        Case{sample_with("bytes", "[1,256]"), "invalid value: integer `256`, expected u8 at line 1 column 61"},
        Case{sample_with("bytes", "[1000]"), "invalid value: integer `1000`, expected u8 at line 1 column 60"},
        Case{sample_with("bytes", "[-1]"), "invalid value: integer `-1`, expected u8 at line 1 column 58"},
        Case{sample_with("bytes", "[1.5]"), "invalid type: floating point `1.5`, expected u8 at line 1 column 59"},
        Case{sample_with("bytes", "[1e2]"), "invalid type: floating point `100.0`, expected u8 at line 1 column 59"},
        Case{sample_with("bytes", "[\"1\"]"), "invalid type: string \"1\", expected u8 at line 1 column 59"},
        Case{sample_with("bytes", "[null]"), "invalid type: null, expected u8 at line 1 column 60"},
        Case{sample_with("bytes", "[[1]]"), "invalid type: sequence, expected u8 at line 1 column 57"},
        Case{sample_with("bytes", "\"AAEC\""),
             "invalid type: string \"AAEC\", expected a sequence at line 1 column 61"},
        // Not the attachment form.
        Case{sample_with("bytes", "{}"), "invalid type: map, expected a sequence at line 1 column 57"},
        Case{sample_with("bytes", R"({"data":[1]})"), "invalid type: map, expected a sequence at line 1 column 62"},
        // Syntax inside a byte list is the reader's, not skipped by the fast scan.
        Case{sample_with("bytes", "[1,2,]"), "trailing comma at line 1 column 61"},
        Case{sample_with("bytes", "[1,,2]"), "expected value at line 1 column 59"},
        Case{sample_with("bytes", "[1 2]"), "expected `,` or `]` at line 1 column 59"},
        Case{sample_with("bytes", "[01]"), "expected `,` or `]` at line 1 column 58"},
        Case{sample_with("bytes", "[1,2"), "expected `,` or `]` at line 1 column 60"},
        Case{R"({"bytes":[1,2,3)", "EOF while parsing a list at line 1 column 16"},
        Case{R"({"bytes":[1,2,)", "EOF while parsing a value at line 1 column 15"}));

// Syntax is checked everywhere, also in values that are skipped; read into a
// record that any object satisfies, so only syntax can fail.
class JsonSyntaxErrors : public ::testing::TestWithParam<Case> {};

// Loose lets other mistakes pass, so a failure here can only come from the syntax check.
TEST_P(JsonSyntaxErrors, NamesTheProblemAndWhere) {
  auto loose = read<Loose>(GetParam().text);
  ASSERT_FALSE(loose.ok()) << GetParam().text;
  EXPECT_EQ(loose.error_message(), GetParam().error) << GetParam().text;
}

// Text that ends too early is reported one column past its last character, so the empty text gives
// column 1, and a final newline moves the position to column 1 of the next line. A character cut
// short is reported where it starts, and a number out of range at its first digit. Texts with a
// NUL are built with an explicit length, because a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Syntax, JsonSyntaxErrors,
    ::testing::Values(Case{"", "EOF while parsing a value at line 1 column 1"},
                      Case{"  \n ", "EOF while parsing a value at line 2 column 2"},
                      Case{"{\n  \"text\": \"a\"\n", "EOF while parsing an object at line 3 column 1"},
                      Case{"{\"text\" 1}", "expected `:` at line 1 column 9"},
                      Case{"{\"text\":\"a\",}", "trailing comma at line 1 column 13"},
                      Case{"{\"a\":[1,]}", "trailing comma at line 1 column 9"},
                      Case{"{\"a\":1,\n  \"b\": [1, 2,\n  }", "expected value at line 3 column 3"},
                      Case{"{text:1}", "key must be a string at line 1 column 2"},
                      Case{"{\"text\":\"a\"} x", "trailing characters at line 1 column 14"},
                      // A NUL byte is no end of the text.
                      Case{std::string("{}\0{}", 5), "trailing characters at line 1 column 3"},
                      Case{std::string("{\"a\":[1,\0]}", 11), "expected value at line 1 column 9"},
                      Case{"{\"text\":\"a", "EOF while parsing a string at line 1 column 11"},
                      Case{"{\"text\":\"a\tb\"}",
                           "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
                      Case{"{\"text\":\"a\\qb\"}", "invalid escape at line 1 column 11"},
                      Case{"{\"text\":\"\xff\"}", "invalid unicode code point at line 1 column 10"},
                      // Cut short inside a character at the very end of the text.
                      Case{"{\"text\":\"a long enough text\xf0", "invalid unicode code point at line 1 column 28"},
                      Case{"[\"\xe2\x82", "invalid unicode code point at line 1 column 3"},
                      Case{"{\"text\":tru}", "expected value at line 1 column 12"},
                      Case{"{\"number\":1.}", "invalid number at line 1 column 13"},
                      Case{"{\"number\":1e999}", "number out of range at line 1 column 11"},
                      Case{"{\"a\":NaN}", "expected value at line 1 column 6"},
                      Case{"{\"a\":1} // note", "trailing characters at line 1 column 9"}));

// A number keeps the kind the text gives it: integers that fit 64 bits stay
// integers, anything else is a double; a value past the double range is an
// error at the number's start, one too small for it is zero.
TEST(JsonReader, NumbersKeepTheirKindAtTheEdges) {
  // Each number is put into the text field, where it has the wrong type, so that the message
  // reveals how the reader classified it. The pairs sit on both sides of a limit:
  // 18446744073709551615 is the largest unsigned 64-bit integer, and one more turns into a double.
  // The smallest double prints as 5e-324, the shortest digits that identify it. In one row the
  // exponent itself is too large for 64 bits, and in another a long run of zeros is cancelled by
  // e40.
  const std::vector<std::pair<std::string, std::string>> described = {
      {"0", "integer `0`"},
      {"-0", "integer `0`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "floating point `18446744073709551616.0`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"-9223372036854775809", "floating point `-9223372036854775808.0`"},
      {"-2147483649", "integer `-2147483649`"},
      {"1E2", "floating point `100.0`"},
      {"0.1e1", "floating point `1.0`"},
      {"1.7976931348623157e308", "floating point `1.7976931348623157e308`"},
      {"2.2250738585072011e-308", "floating point `2.225073858507201e-308`"},
      {"4.9e-324", "floating point `5e-324`"},
      {"1.00000000000000000001e-330", "floating point `0.0`"},
      {"-1e-400", "floating point `-0.0`"},
      {"1e-99999999999999999999", "floating point `0.0`"},
      {"0.00000000000000000000000000000000000000001e40", "floating point `0.1`"},
      {"123456789012345678901234567890e-10", "floating point `12345678901234567168.0`"},
  };
  // The opening of the text takes 8 columns, so the number's last character is at 8 plus its
  // length: column 9 for "0", column 11 for "1E2".
  for (const auto& [number, kind] : described) {
    const std::string text = "{\"text\":" + number + "}";
    EXPECT_EQ(read<Sample>(text).error_message(),
              "invalid type: " + kind + ", expected a string at line 1 column " + std::to_string(8 + number.size()))
        << number;
  }

  // Here the range error wins over the type error, although the field wants a string, and it
  // points at the number's start, column 9. The exponent alone does not decide: 10e308 is 1e309
  // and 0.5e309 is 5e308, both above the largest double of about 1.8e308.
  const std::vector<std::pair<std::string, std::string>> failing = {
      {"10e308", "number out of range at line 1 column 9"},
      {"1.8e308", "number out of range at line 1 column 9"},
      {"-1e309", "number out of range at line 1 column 9"},
      {"0.5e309", "number out of range at line 1 column 9"},
      {"100000000000000000000000e300", "number out of range at line 1 column 9"},
  };
  for (const auto& [number, error] : failing)
    EXPECT_EQ(read<Sample>("{\"text\":" + number + "}").error_message(), error) << number;
}

// Inputs that broke the number parser, in skipped values and in records alike.
TEST(JsonReader, HardNumbersReadWithoutFault) {
  // The key x is unknown to Loose, so this number is only skipped, yet it still has to be parsed.
  EXPECT_TRUE(read<Loose>(R"({"params":["n.bin",[1]],"x":1.00000000000000000001e-330})").ok());
  auto sample = read<Sample>(sample_with("number", "-1.00000000000000000001e-330"));
  ASSERT_TRUE(sample.ok()) << sample.error_message();
  EXPECT_EQ(sample->number, 0.0);
  // Negative zero compares equal to 0.0, so the check above cannot see a lost sign; signbit can.
  EXPECT_TRUE(std::signbit(sample->number));
  // These are all the digits of the double nearest to 0.1, so reading them must give exactly that
  // double.
  auto exact = read<Sample>(sample_with("number", "0.1000000000000000055511151231257827021181583404541015625"));
  ASSERT_TRUE(exact.ok()) << exact.error_message();
  EXPECT_EQ(exact->number, 0.1);
}

TEST(JsonReader, ErrorPositionCountsLinesAndColumns) {
  // Columns start again at 1 after a newline. On the third line the string "yes" fills columns 11
  // to 15, and the error is at its closing quote.
  auto sample = read<Sample>("{\n  \"text\": \"a\",\n  \"flag\": \"yes\"\n}");
  ASSERT_FALSE(sample.ok());
  EXPECT_EQ(sample.error_message(), "invalid type: string \"yes\", expected a boolean at line 3 column 15");
}

TEST(JsonReader, RefusesNestingDeeperThanTheLimit) {
  // The text before the brackets is 11 characters long, so column 139 is the 128th '['. The reader
  // stops there, inside a value it would otherwise only skip.
  const std::string deep = "{\"unknown\":" + std::string(200, '[') + std::string(200, ']') + "}";
  auto sample = read<Sample>(deep);
  ASSERT_FALSE(sample.ok());
  EXPECT_EQ(sample.error_message(), "recursion limit exceeded at line 1 column 139");
  // With 100 levels the skipped value passes and the object is read to its end at column 212 (11 +
  // 200 + 1), where only the missing field is left to report.
  const std::string fine = "{\"unknown\":" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_EQ(read<Sample>(fine).error_message(), "missing field `text` at line 1 column 212");
}

TEST(JsonReader, ByteListsAcceptWhitespaceAnywhere) {
  // Mixes spaces, a tab, a newline and a carriage return before and after elements and commas, and
  // includes both ends of the byte range.
  auto sample = read<Sample>(sample_with("bytes", "[ 0 ,\n\t1,2 ,255\r\n ]"));
  ASSERT_TRUE(sample.ok()) << sample.error_message();
  EXPECT_EQ(sample->bytes, (sorvani::Bytes{0, 1, 2, 255}));
  auto empty = read<Sample>(sample_with("bytes", "[ ]"));
  ASSERT_TRUE(empty.ok()) << empty.error_message();
  EXPECT_TRUE(empty->bytes.empty());
}

TEST(JsonReader, LongByteListReadsWholeIntoOneAllocation) {
  std::string list = "[";
  sorvani::Bytes expected;
  // As 7 and 256 share no factor, i * 7 % 256 runs through all 256 byte values, so elements of
  // one, two and three digits are mixed.
  for (int i = 0; i < 100000; ++i) {
    expected.push_back(static_cast<std::uint8_t>(i * 7 % 256));
    list += (i ? "," : "") + std::to_string(expected.back());
  }
  list += "]";
  auto sample = read<Sample>(sample_with("bytes", list));
  ASSERT_TRUE(sample.ok()) << sample.error_message();
  EXPECT_EQ(sample->bytes, expected);
  // The list is counted before it is read: no growing and copying on the way.
  EXPECT_EQ(sample->bytes.capacity(), expected.size());

  // A bad element far into the list is still found, and where it is.
  const auto last = list.rfind(',') + 1;
  // Replaces only the digits between the last comma and the closing bracket. The last element is
  // 99999 * 7 % 256 = 89, which becomes 256.
  list.replace(last, list.size() - 1 - last, "256");
  // The list begins at column 56, so its last digit, just before the ']', is at 55 plus the list's
  // length minus 1.
  EXPECT_EQ(read<Sample>(sample_with("bytes", list)).error_message(),
            "invalid value: integer `256`, expected u8 at line 1 column " + std::to_string(55 + list.size() - 1));
}

TEST(JsonReader, ByteFieldTakesAnAttachmentWithoutCopying) {
  Attachments attachments{{1, 2}, {3, 4, 5}};
  // The address is taken before the read, since the read empties the attachment. Finding it again
  // in the record proves the storage was moved, as a copy would have its own.
  const std::uint8_t* storage = attachments[1].data();
  auto sample = read<Sample>(sample_with("bytes", R"({"__sorvani_bytes__": 1})"), &attachments);
  ASSERT_TRUE(sample.ok()) << sample.error_message();
  EXPECT_EQ(sample->bytes, (sorvani::Bytes{3, 4, 5}));
  EXPECT_EQ(sample->bytes.data(), storage);
  EXPECT_TRUE(attachments[1].empty());
  EXPECT_EQ(attachments[0].size(), 2u);
}

TEST(JsonReader, BadAttachmentReferencesFail) {
  // With one attachment, 0 is the only valid index. The last case has a valid index but a second
  // key, which makes the object an ordinary map; the error is at the end of that key.
  Attachments one{{1}};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"__sorvani_bytes__": 1})",
       "invalid value: integer `1`, expected an attachment index (the call has 1 attachments) at line 1 column 78"},
      {R"({"__sorvani_bytes__": -1})", "invalid value: integer `-1`, expected an attachment index at line 1 column 79"},
      {R"({"__sorvani_bytes__": "0"})", "invalid type: string \"0\", expected an attachment index at line 1 column 80"},
      {R"({"__sorvani_bytes__": 0, "more": 1})", "invalid type: map, expected a sequence at line 1 column 86"},
  };
  for (const auto& [value, error] : cases) {
    // A fresh copy for each case, because read may take bytes out of the list it is given.
    Attachments attachments = one;
    EXPECT_EQ(read<Sample>(sample_with("bytes", value), &attachments).error_message(), error) << value;
  }
  // Without attachments at all.
  EXPECT_EQ(
      read<Sample>(sample_with("bytes", R"({"__sorvani_bytes__": 0})")).error_message(),
      "invalid value: integer `0`, expected an attachment index (the call has 0 attachments) at line 1 column 78");
}

TEST(JsonReader, AttachmentOnlyForByteFields) {
  Attachments attachments{{1}};
  // For a field that is not bytes the object gets no special treatment: it fails at its opening
  // brace like any other map, and the attachment keeps its byte.
  auto sample = read<Sample>(sample_with("text", R"({"__sorvani_bytes__": 0})"), &attachments);
  EXPECT_EQ(sample.error_message(), "invalid type: map, expected a string at line 1 column 9");
  EXPECT_EQ(attachments[0].size(), 1u);
}

TEST(JsonReader, AnAttachmentServesOnce) {
  Attachments attachments{{1}};
  // Both records in the list name attachment 0; the first takes it and the second must fail rather
  // than receive empty bytes. The error is at the closing brace of the second reference, whereas
  // an index out of range is reported at the number.
  auto samples = read<std::vector<Sample>>("[" + sample_with("bytes", R"({"__sorvani_bytes__":0})") + "," +
                                               sample_with("bytes", R"({"__sorvani_bytes__":0})") + "]",
                                           &attachments);
  ASSERT_FALSE(samples.ok());
  EXPECT_EQ(samples.error_message(), "attachment 0 is used twice at line 1 column 159");
}

TEST(JsonReaderMember, ReadsTheOneKeyAndIgnoresTheRest) {
  // The value of "before" would be a bad Point, but it belongs to another key and is skipped, not
  // read as one.
  auto point = read_member<Point>(R"({"before": {"x": "no"}, "p": [1, 2], "after": [{}]})", "p");
  ASSERT_TRUE(point.ok()) << point.error_message();
  ASSERT_TRUE(point->has_value());
  EXPECT_EQ((*point)->y, 2.0);
}

TEST(JsonReaderMember, AbsentKeyOrNoObjectIsEmpty) {
  // Only the top-level object is searched: the list holds an object with the key p, which does not
  // count. A text that is no object at all gives an empty result, not an error.
  for (const char* text : {R"({"q": 1})", "{}", "[1, {\"p\": [1, 2]}]", "\"p\"", "null", "7"}) {
    auto point = read_member<Point>(text, "p");
    ASSERT_TRUE(point.ok()) << text << ": " << point.error_message();
    EXPECT_FALSE(point->has_value()) << text;
  }
}

TEST(JsonReaderMember, ValueErrorsAndSyntaxErrorsStillFail) {
  // A key that is present with null is an error, unlike an absent key, because Point itself is not
  // optional.
  EXPECT_EQ(read_member<Point>(R"({"p": null})", "p").error_message(),
            "invalid type: null, expected struct Point at line 1 column 10");
  // The text is read on after the key has been found, otherwise the second p, at column 17, would
  // go unnoticed. In the last case p is absent, and the syntax error still comes through instead
  // of an empty result.
  EXPECT_EQ(read_member<Point>(R"({"p": [1, 2], "p": [1, 2]})", "p").error_message(),
            "duplicate field `p` at line 1 column 17");
  EXPECT_EQ(read_member<Point>(R"({"q": 1,})", "p").error_message(), "trailing comma at line 1 column 9");
}

}  // namespace
}  // namespace sorvani::json
