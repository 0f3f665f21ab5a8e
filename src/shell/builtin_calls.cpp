/*
 * Registers the page-callable window operations on the router. Each call passes through one shared
 * wrapper, which checks that the arguments are an object and that the window still exists, and
 * only then runs the operation. Operations with arguments parse the same JSON a second time into
 * their own struct, through the layouts declared here. Each path ends by resolving or rejecting
 * the call's reply.
 */
#include "shell/builtin_calls.h"

#include <cmath>
#include <memory>
#include <utility>

#include "util/json_reader.h"
#include "util/unread_count.h"

namespace sorvani::shell {
namespace {

// The arguments are read like every other command's: pages are outside
// input, and the reader stops at a depth no page needs.
struct ArgumentObject {
  // Stays false unless the codec below saw an object; add_operation refuses the call then.
  bool object = false;
};

struct FullscreenArgs {
  bool on = false;
};

struct OpenUrlArgs {
  std::string url;
};

struct ZoomArgs {
  double level = 1;
};

struct BadgeArgs {
  // Read as a double, so that a value such as 2.5 reaches unread_count_from_number, which decides
  // whether it is a usable count.
  double count = 0;
};

}  // namespace
}  // namespace sorvani::shell

namespace sorvani::json {

// Any object, its content passed over.
template <>
struct Codec<shell::ArgumentObject> {
  static constexpr bool optional = false;
  // Returns true for other types too and leaves the verdict to the flag. The value is skipped
  // whatever its type, so the reader moves past it.
  static bool read(Reading& reading, const Token& token, shell::ArgumentObject& out) {
    out.object = token.type == Token::Type::Object;
    reading.skip(token);
    return true;
  }
};

template <>
struct Layout<shell::FullscreenArgs> {
  using R = shell::FullscreenArgs;
  static constexpr std::string_view name = "FullscreenArgs";
  static constexpr Field<R> fields[] = {field<&R::on>("on")};
};

template <>
struct Layout<shell::ZoomArgs> {
  using R = shell::ZoomArgs;
  static constexpr std::string_view name = "ZoomArgs";
  static constexpr Field<R> fields[] = {field<&R::level>("level")};
};

template <>
struct Layout<shell::BadgeArgs> {
  using R = shell::BadgeArgs;
  static constexpr std::string_view name = "BadgeArgs";
  static constexpr Field<R> fields[] = {field<&R::count>("count")};
};

template <>
struct Layout<shell::OpenUrlArgs> {
  using R = shell::OpenUrlArgs;
  static constexpr std::string_view name = "OpenUrlArgs";
  static constexpr Field<R> fields[] = {field<&R::url>("url")};
};

}  // namespace sorvani::json

namespace sorvani::shell {
namespace {

// Success has no value to give back, so the page receives a JSON null; a failure passes on the
// status's own text.
void answer(Reply& reply, const Status& done) {
  if (done)
    reply.resolve("null");
  else
    reply.reject(done.error_message());
}

// Each operation gets the calling window and its argument object; a call
// whose window has closed (the program is on its way out) is refused.
using Operation = std::function<void(Window& window, CommandCall& call)>;

void add_operation(CallRouter& router, const std::string& name, Operation operation) {
  // The name is copied into the handler because the rejection text needs it long after
  // registration. A page calls "start_dragging" as "shell:start_dragging".
  router.add("shell:" + name, [name, operation = std::move(operation)](CommandCall call) {
    auto args = json::read<ArgumentObject>(call.args_json);
    // Arguments are judged before the window, so a malformed call gets this message even when its
    // window has closed.
    if (!args || !args->object) return call.reply.reject("invalid arguments for " + name);
    if (!call.window) return call.reply.reject("window closed");
    operation(*call.window, call);
  });
}

}  // namespace

void add_builtin_calls(CallRouter& router, std::function<Status(const std::string& uri)> open_in_browser,
                       std::function<void(std::uint32_t count)> show_unread) {
  add_operation(router, "start_dragging",
                [](Window& window, CommandCall& call) { answer(call.reply, window.start_dragging()); });
  add_operation(router, "is_fullscreen", [](Window& window, CommandCall& call) {
    auto on = window.is_fullscreen();
    // A failed query is rejected with its reason and not reported as false.
    if (!on) return call.reply.reject(on.error_message());
    call.reply.resolve(*on ? "true" : "false");
  });
  add_operation(router, "set_fullscreen", [](Window& window, CommandCall& call) {
    auto fullscreen = json::read<FullscreenArgs>(call.args_json);
    if (!fullscreen) return call.reply.reject("set_fullscreen takes {on: boolean}");
    answer(call.reply, window.set_fullscreen(fullscreen->on));
  });
  add_operation(router, "open_url", [open_in_browser](Window&, CommandCall& call) {
    auto target = json::read<OpenUrlArgs>(call.args_json);
    if (!target) return call.reply.reject("open_url takes {url: string}");
    answer(call.reply, open_in_browser(target->url));
  });
  add_operation(router, "set_zoom", [](Window& window, CommandCall& call) {
    // A page's stored level can be anything; the engine is only given sane ones.
    auto zoom = json::read<ZoomArgs>(call.args_json);
    // Both limits are themselves accepted: 0.1 and 10 pass, 0.09 and 10.5 do not. NaN compares
    // false with both limits, so the finiteness test is what stops it.
    if (!zoom || !std::isfinite(zoom->level) || zoom->level < 0.1 || zoom->level > 10)
      return call.reply.reject("set_zoom takes {level: number from 0.1 to 10}");
    answer(call.reply, window.set_zoom(zoom->level));
  });
  add_operation(router, "set_badge", [show_unread](Window&, CommandCall& call) {
    auto badge = json::read<BadgeArgs>(call.args_json);
    // Unreadable arguments and an unusable number both end as an empty count, so one rejection
    // serves for both.
    const auto count = badge ? unread_count_from_number(badge->count) : std::nullopt;
    if (!count)
      return call.reply.reject("set_badge takes {count: whole number from 0 to " + std::to_string(kUnreadMost) + "}");
    // Zero is a valid count and is passed on, which is how a page clears its badge.
    show_unread(*count);
    call.reply.resolve("null");
  });
}

}  // namespace sorvani::shell
