/*
 * Connects two page commands to the bodies the caller hands in. A handler only moves the call into
 * a task; there the arguments are decoded, and the body receives the record with a callback that
 * answers the page. Arguments that do not decode are rejected without running the body.
 */
#include "app/invoke/download_calls.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/invoke/command_params.h"
#include "util/json_reader.h"

namespace sorvani::invoke {

namespace {

template <class Params>
using Body = std::function<void(shell::App&, Params, CommandDone)>;

template <class Params>
void run_command(shell::App& app, shell::CommandCall& call, const Body<Params>& body) {
  const std::string lead_in = "invalid args `params` for command `" + call.name + "`: ";
  auto params = json::read_member<Params>(call.args_json, "params", &call.attachments);
  // The text can be large (a byte list); the record has all it needs now.
  std::string().swap(call.args_json);
  // Swapping with an empty temporary drops the contents before the body runs.
  json::Attachments().swap(call.attachments);
  if (!params) return call.reply.reject(lead_in + params.error_message());
  // The outer result holds a decoding error, the inner optional whether there was a value at all.
  if (!params->has_value()) return call.reply.reject(lead_in + "command " + call.name + " missing required key params");

  body(app, std::move(**params), [reply = std::move(call.reply)](std::optional<std::string> failure) mutable {
    if (failure)
      reply.reject(*failure);
    else
      reply.resolve("null");
  });
}

template <class Params>
void spawn_command(shell::App& app, shell::CommandCall call, Body<Params> body) {
  // The app is held by reference and must outlive the task. The lambda is mutable because running
  // the command empties the call and moves its reply out.
  app.spawn([&app, call = std::move(call), body = std::move(body)]() mutable { run_command<Params>(app, call, body); });
}

}  // namespace

void add_download_commands(shell::App& app, shell::CallRouter& router, CommandBodies bodies) {
  router.add("download_file_by_binary",
             [&app, body = std::move(bodies.download_file_by_binary)](shell::CommandCall call) {
               spawn_command<BinaryDownloadParams>(app, std::move(call), body);
             });
  router.add("download_file", [&app, body = std::move(bodies.download_file)](shell::CommandCall call) {
    spawn_command<DownloadFileParams>(app, std::move(call), body);
  });
}

}  // namespace sorvani::invoke
