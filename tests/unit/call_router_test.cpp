// The one way a page's call reaches the host: who may call, which handler
// answers, and the window operations every page of the site may use.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_shell.h"
#include "shell/builtin_calls.h"
#include "shell/call_router.h"
#include "util/json_text.h"

namespace sorvani::shell {
namespace {

using sorvani::testing::FakeWindow;

// What the page receives: ok tells resolve from reject, and the payload is JSON text in both
// cases.
struct Answer {
  bool ok = false;
  std::string json;
  bool operator==(const Answer&) const = default;
};

// gtest prints an Answer through this when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  return out << (answer.ok ? "resolve " : "reject ") << answer.json;
}

// A rejection carries its message as a JSON string, so the expected text is quoted and escaped the
// same way.
Answer rejected(const std::string& text) { return {false, json_string_literal(text)}; }

// Sends one call through the router and returns its answer, or nullopt if there was no reply. The
// reply writes to a local by reference, so a handler used with this must reply before route
// returns and must not keep the call for later.
std::optional<Answer> route(const CallRouter& router, std::string name, std::string args,
                            std::shared_ptr<Window> window) {
  std::optional<Answer> answer;
  CommandCall call;
  call.name = std::move(name);
  call.args_json = std::move(args);
  call.window = std::move(window);
  call.reply = Reply([&answer](bool ok, std::string json) { answer = Answer{ok, std::move(json)}; });
  router.route(std::move(call));
  return answer;
}

TEST(CallRouter, OnlyTheSiteAndTheBundleMayCall) {
  const CallRouter router({"https://github.com", "https://localhost:48443"});
  const struct {
    const char* origin;
    bool allowed;
  } cases[] = {
      {"https://github.com", true},
      {"https://localhost:48443", true},
      {"sorvani://localhost", true},
      {"https://localhost:48444", false},  // another port is another origin
      {"http://github.com", false},        // and another scheme
      {"https://github.com.example.org", false},
      {"https://github.com:443", false},  // origins come as the engine writes them
      {"null", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(router.origin_may_call(c.origin), c.allowed) << c.origin;
}

TEST(CallRouter, NamesAreExactAndTakenOnce) {
  CallRouter router;
  router.add("download_file", [](CommandCall call) { call.reply.resolve("1"); });
  // A second handler under a taken name throws, and the next line shows that the first one still
  // answers.
  EXPECT_THROW(router.add("download_file", [](CommandCall) {}), std::logic_error);
  EXPECT_EQ(route(router, "download_file", "{}", nullptr), (Answer{true, "1"}));
  // The name is put into the message as it came, so the empty name gives two spaces in a row.
  for (const std::string name : {"Download_File", "download_file ", "", "shell:download_file"})
    EXPECT_EQ(route(router, name, "{}", nullptr), rejected("command " + name + " not found")) << name;
}

// The shell logs what escapes a handler; the page must still get an answer.
TEST(CallRouter, AHandlerThatThrowsStillAnswersThePage) {
  CallRouter router;
  router.add("broken", [](CommandCall) { throw std::runtime_error("a bug"); });
  // The route helper would lose its local answer when the exception passes through it, so the call
  // is built by hand with the answer kept out here.
  std::optional<Answer> answer;
  CommandCall call;
  call.name = "broken";
  call.reply = Reply([&answer](bool ok, std::string json) { answer = Answer{ok, std::move(json)}; });
  // The exception must reach the caller, and the unanswered call must have been rejected by the
  // time it does.
  EXPECT_THROW(router.route(std::move(call)), std::runtime_error);
  EXPECT_EQ(answer, rejected("the call was dropped without a reply"));
}

// Registers the built-in calls on a real router, with callbacks that record what they were given
// and one fake window that keeps its state through a test.
class BuiltinCalls : public ::testing::Test {
 protected:
  BuiltinCalls() {
    add_builtin_calls(
        router_,
        [this](const std::string& uri) -> Status {
          opened_.push_back(uri);
          // The URL is recorded first, so a failing one still shows up in opened_.
          if (uri == "https://fails.example/") return make_error("no browser");
          return ok_status();
        },
        [this](std::uint32_t count) { unread_.push_back(count); });
  }

  // Adds the prefix the built-ins are registered under. Without a window the call carries a null
  // pointer.
  std::optional<Answer> call(const std::string& name, const std::string& args, bool with_window = true) {
    return route(router_, "shell:" + name, args, with_window ? window_ : nullptr);
  }

  CallRouter router_;
  std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>("mivo");
  std::vector<std::string> opened_;
  std::vector<std::uint32_t> unread_;
};

// The cases share one window and run in order: is_fullscreen answers false because it comes before
// set_fullscreen turns it on. A refused case expects no window calls, which shows that the
// arguments are checked before the window is touched.
TEST_F(BuiltinCalls, DoWhatTheyNameAndRefuseBadArguments) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const struct {
    const char* name;
    std::string args;
    Answer answer;
    std::vector<std::string> window_calls;
  } cases[] = {
      {"start_dragging", "{}", {true, "null"}, {"start_dragging"}},
      {"is_fullscreen", "{}", {true, "false"}, {"is_fullscreen"}},
      {"set_fullscreen", R"({"on": true})", {true, "null"}, {"set_fullscreen"}},
      {"set_fullscreen", R"({"on": 1})", rejected("set_fullscreen takes {on: boolean}"), {}},
      {"set_zoom", R"({"level": 1.2})", {true, "null"}, {"set_zoom"}},
      {"set_zoom", R"({"level": 0})", rejected("set_zoom takes {level: number from 0.1 to 10}"), {}},
      {"set_zoom", R"({"level": 1e308})", rejected("set_zoom takes {level: number from 0.1 to 10}"), {}},
      {"set_zoom", R"({"level": "120%"})", rejected("set_zoom takes {level: number from 0.1 to 10}"), {}},
      {"open_url", R"({"url": 5})", rejected("open_url takes {url: string}"), {}},
      {"set_badge", R"({"count": 3})", {true, "null"}, {}},
      {"set_badge", R"({"count": 0})", {true, "null"}, {}},
      {"set_badge", R"({"count": 2.5})", rejected("set_badge takes {count: whole number from 0 to 99999}"), {}},
      {"set_badge", R"({"count": -1})", rejected("set_badge takes {count: whole number from 0 to 99999}"), {}},
      {"set_badge", R"({"count": 1e6})", rejected("set_badge takes {count: whole number from 0 to 99999}"), {}},
      {"set_badge", R"({"count": "3"})", rejected("set_badge takes {count: whole number from 0 to 99999}"), {}},
      {"is_fullscreen", "[]", rejected("invalid arguments for is_fullscreen"), {}},
      {"start_dragging", "not json", rejected("invalid arguments for start_dragging"), {}},
      // Deep nesting is refused by the reader, not by the stack.
      {"is_fullscreen", deep, rejected("invalid arguments for is_fullscreen"), {}},
      {"set_zoom", R"({"level": )" + deep + "}", rejected("invalid arguments for set_zoom"), {}},
  };
  for (const auto& c : cases) {
    // The deep arguments run to 400000 characters, so the trace shows the first 40.
    SCOPED_TRACE(std::string(c.name) + " " + c.args.substr(0, 40));
    window_->calls.clear();
    EXPECT_EQ(call(c.name, c.args), c.answer);
    EXPECT_EQ(window_->calls, c.window_calls);
  }
  // These are the values from the accepted cases, so the refused ones after them changed nothing.
  // A count of 0 is passed on like the 3.
  EXPECT_TRUE(window_->fullscreen);
  EXPECT_DOUBLE_EQ(window_->zoom, 1.2);
  EXPECT_EQ(unread_, (std::vector<std::uint32_t>{3, 0}));
}

TEST_F(BuiltinCalls, OpenUrlReportsWhatTheDesktopSaid) {
  EXPECT_EQ(call("open_url", R"({"url": "https://example.org/a"})"), (Answer{true, "null"}));
  EXPECT_EQ(call("open_url", R"({"url": "https://fails.example/"})"), rejected("no browser"));
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://example.org/a", "https://fails.example/"}));
}

// The arguments used without a window hold a valid level, so set_zoom is not refused for them
// first; the other two calls accept the extra key.
TEST_F(BuiltinCalls, AWindowThatFailsOrHasClosedIsReported) {
  window_->failing = {"is_fullscreen", "set_zoom"};
  EXPECT_EQ(call("is_fullscreen", "{}"), rejected("is_fullscreen failed"));
  EXPECT_EQ(call("set_zoom", R"({"level": 2})"), rejected("set_zoom failed"));
  // A call read while the program closes its windows finds none.
  for (const char* name : {"start_dragging", "is_fullscreen", "set_zoom"})
    EXPECT_EQ(call(name, R"({"level": 2})", false), rejected("window closed")) << name;
}

}  // namespace
}  // namespace sorvani::shell
