/*
 * Follows a page's call from its name and JSON arguments through the router to a command body, and
 * the result back to the reply. call() routes a command whose reply writes into a numbered slot; a
 * known name queues a task, run_tasks() takes a well-formed call to a recording body, and the test
 * completes it through the stored CommandDone. Because the test drives these steps itself, it can
 * check between them that nothing has happened too early. Replies may arrive on other threads, so
 * the answers are kept under a mutex.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/invoke/download_calls.h"
#include "fake_shell.h"
#include "util/json_reader.h"
#include "util/json_text.h"

namespace sorvani::invoke {
namespace {

// The json field is the raw text of the reply, so comparisons are exact to the character and a
// successful null is the four letters "null".
struct Answer {
  bool ok;
  std::string json;
  bool operator==(const Answer&) const = default;
};

// Lets GoogleTest print a readable answer when a comparison fails, in place of the object's bytes.
std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  return out << (answer.ok ? "resolve " : "reject ") << answer.json;
}

// A rejection travels as a JSON string, so the expected text goes through the same quoting: a
// quote in the message must arrive as \" in the answer.
Answer rejected(const std::string& text) { return {false, json_string_literal(text)}; }
const Answer kNull{true, "null"};

// Calls go through the router to recording command bodies; tasks wait in
// the fake app's queue until the test runs them.
class Dispatch : public ::testing::Test {
 protected:
  // Both bodies are filled in before they are registered. They just record the parameters and the
  // completion, so a call stays open until the test invokes its entry in pending_.
  Dispatch() {
    app_.queue_tasks = true;
    bodies_.download_file = [this](shell::App& app, DownloadFileParams params, CommandDone done) {
      EXPECT_EQ(&app, &app_);
      file_calls_.push_back(std::move(params));
      pending_.push_back(std::move(done));
    };
    bodies_.download_file_by_binary = [this](shell::App& app, BinaryDownloadParams params, CommandDone done) {
      EXPECT_EQ(&app, &app_);
      binary_calls_.push_back(std::move(params));
      pending_.push_back(std::move(done));
    };
    add_download_commands(app_, router_, bodies_);
  }

  // Index of the call's answer in answers().
  std::size_t call(const std::string& name, const std::string& args, json::Attachments attachments = {}) {
    // The slot is reserved before routing because an unknown name is answered while route() is
    // still running.
    const std::size_t index = slots_++;
    shell::CommandCall command;
    command.name = name;
    command.args_json = args;
    command.attachments = std::move(attachments);
    command.window = std::make_shared<testing::FakeWindow>("mivo");
    command.reply = shell::Reply([this, index](bool ok, std::string json) {
      std::lock_guard lock(mutex_);
      // Replies can come in any order. If slot 1 is answered first, the list grows to 2 and slot 0
      // stays empty; when slot 0 follows, max() keeps the size at 2, where a plain resize to 1
      // would drop the other answer.
      answers_.resize(std::max(answers_.size(), index + 1));
      answers_[index] = Answer{ok, std::move(json)};
    });
    router_.route(std::move(command));
    return index;
  }

  // Gives nullopt for a call that is still open, whether its slot lies past the end of the list or
  // was created by a later reply. The answer is copied while the lock is held.
  std::optional<Answer> answer(std::size_t index) {
    std::lock_guard lock(mutex_);
    return index < answers_.size() ? answers_[index] : std::nullopt;
  }

  // Declared first, so that replies a test left unanswered (they reject when
  // dropped) still find them.
  std::mutex mutex_;
  std::vector<std::optional<Answer>> answers_;
  // Counts calls made, whereas answers_ grows as replies come in. It needs no lock because the
  // tests issue their calls from the main test thread.
  std::size_t slots_ = 0;

  testing::FakeApp app_;
  CommandBodies bodies_;
  shell::CallRouter router_;
  std::vector<DownloadFileParams> file_calls_;
  std::vector<BinaryDownloadParams> binary_calls_;
  // One entry per body that ran, for both commands together and in the order the tasks ran. A
  // rejected call has a slot in answers_ but no entry here, so the two indexes can differ.
  std::vector<CommandDone> pending_;
};

TEST_F(Dispatch, UnknownNamesAreRejectedAtOnceWithoutATask) {
  // Names must match exactly: another letter case, a trailing space, a longer or shorter name and
  // the empty name are all unknown.
  for (const std::string name : {"Download_File", "download_file ", "download_file_by_binary2", "download", "",
                                 "plugin:window|start_dragging"}) {
    const auto index = call(name, R"({"params":{"url":"https://a/x","filename":"x"}})");
    EXPECT_EQ(answer(index), rejected("command " + name + " not found")) << name;
  }
  EXPECT_TRUE(app_.tasks.empty());
  EXPECT_TRUE(file_calls_.empty());
}

TEST_F(Dispatch, KnownNameRunsAsATaskAndRepliesNullOnSuccess) {
  const auto index = call("download_file", R"({"params":{"url":"https://a/x.pdf","filename":"x.pdf"}})");
  EXPECT_EQ(app_.tasks.size(), 1u);
  EXPECT_FALSE(answer(index));  // nothing happens before the task runs
  app_.run_tasks();
  ASSERT_EQ(file_calls_.size(), 1u);
  EXPECT_EQ(file_calls_[0].url, "https://a/x.pdf");
  EXPECT_EQ(file_calls_[0].filename, "x.pdf");
  EXPECT_FALSE(answer(index));  // the body has not finished
  pending_[0](std::nullopt);
  EXPECT_EQ(answer(index), kNull);
}

TEST_F(Dispatch, BodyFailureTextIsTheRejection) {
  const auto index = call("download_file_by_binary", R"({"params":{"filename":"a.bin","binary":[1,2]}})");
  app_.run_tasks();
  ASSERT_EQ(pending_.size(), 1u);
  // The quotes in the text check that the message is escaped on its way into the JSON reply.
  pending_[0](std::string("Failed to save \"a.bin\""));
  EXPECT_EQ(answer(index), rejected("Failed to save \"a.bin\""));
}

TEST_F(Dispatch, CallsDoNotWaitForEachOther) {
  // Here params is an array, which fills the fields by position instead of by key.
  const auto first = call("download_file", R"({"params":["https://a/1","1"]})");
  const auto second = call("download_file_by_binary", R"({"params":["2",[]]})");
  EXPECT_EQ(app_.tasks.size(), 2u);
  app_.run_tasks();
  ASSERT_EQ(pending_.size(), 2u);
  // Finished in reverse order, so a reply tied to the wrong call, or held back for the earlier
  // one, would show.
  pending_[1](std::nullopt);
  EXPECT_EQ(answer(second), kNull);
  EXPECT_FALSE(answer(first));
  pending_[0]("offline");
  EXPECT_EQ(answer(first), rejected("offline"));
}

TEST_F(Dispatch, TaskMayRunOnAnotherThread) {
  const auto index = call("download_file", R"({"params":["https://a/1","1"]})");
  std::thread worker([&] { app_.run_tasks(); });
  // pending_ has no lock of its own; joining the worker first is what makes reading it here well
  // defined.
  worker.join();
  ASSERT_EQ(pending_.size(), 1u);
  std::thread finisher([&] { pending_[0](std::nullopt); });
  finisher.join();
  EXPECT_EQ(answer(index), kNull);
}

TEST_F(Dispatch, DownloadFileParamsForms) {
  // The keys come in another order, and decoys sit at the wrong depth: a "params" inside "before"
  // and a "url" inside "extra". Just the top-level params and its own fields may be used; unknown
  // keys are skipped.
  call("download_file",
       R"({"before":[{"params":1}],"params":{"filename":"b","extra":{"url":7},"url":"https://a/b"},"after":0})");
  call("download_file", R"({"params":["https://a/c","c"]})");
  app_.run_tasks();
  ASSERT_EQ(file_calls_.size(), 2u);
  EXPECT_EQ(file_calls_[0].url, "https://a/b");
  EXPECT_EQ(file_calls_[0].filename, "b");
  EXPECT_EQ(file_calls_[1].url, "https://a/c");
  EXPECT_EQ(file_calls_[1].filename, "c");
}

TEST_F(Dispatch, BinaryParamsForms) {
  call("download_file_by_binary", R"({"params":{"filename":"empty","binary":[]}})");
  call("download_file_by_binary", R"({"params":["list",[0,1,254,255]]})");
  // Bytes can travel beside the JSON: the object with "__sorvani_bytes__" stands for the
  // attachment with that index, here the first one.
  json::Attachments attachments{{9, 8, 7}};
  // Taken before the attachments are moved into the call. Moving a vector keeps its buffer, so the
  // same address at the end shows that the bytes were handed along without a copy.
  const std::uint8_t* storage = attachments[0].data();
  call("download_file_by_binary", R"({"params":{"filename":"raw","binary":{"__sorvani_bytes__":0}}})",
       std::move(attachments));
  app_.run_tasks();
  ASSERT_EQ(binary_calls_.size(), 3u);
  EXPECT_EQ(binary_calls_[0].filename, "empty");
  EXPECT_TRUE(binary_calls_[0].binary.empty());
  EXPECT_EQ(binary_calls_[1].binary, (Bytes{0, 1, 254, 255}));
  EXPECT_EQ(binary_calls_[2].binary, (Bytes{9, 8, 7}));
  EXPECT_EQ(binary_calls_[2].binary.data(), storage);  // taken over, not copied
}

// The command and args go into the call; text is the part of the rejection that differs from row
// to row.
struct BadArgs {
  std::string command;
  std::string args;
  std::string text;  // after the lead-in
};

class DispatchRejects : public Dispatch, public ::testing::WithParamInterface<BadArgs> {};

// The lead-in is built from the command name. run_tasks() comes before the checks so that a body
// reached by mistake would have been recorded by then.
TEST_P(DispatchRejects, WithTheLeadInAndNoBodyCall) {
  const BadArgs& bad = GetParam();
  const auto index = call(bad.command, bad.args);
  app_.run_tasks();
  EXPECT_EQ(answer(index), rejected("invalid args `params` for command `" + bad.command + "`: " + bad.text));
  EXPECT_TRUE(file_calls_.empty());
  EXPECT_TRUE(binary_calls_.empty());
}

// The key is matched with its letter case, so "Params" does not count. Arguments that are an array
// or null are reported as a missing key too, not as a wrong type.
INSTANTIATE_TEST_SUITE_P(
    MissingParams, DispatchRejects,
    ::testing::Values(
        BadArgs{"download_file", "{}", "command download_file missing required key params"},
        BadArgs{"download_file", R"({"Params":{"url":"u","filename":"f"}})",
                "command download_file missing required key params"},
        BadArgs{"download_file", R"([{"params":["u","f"]}])", "command download_file missing required key params"},
        BadArgs{"download_file", "null", "command download_file missing required key params"},
        BadArgs{"download_file_by_binary", "{}", "command download_file_by_binary missing required key params"}));

// The column tells where decoding stopped, counted from 1. In the first row it is 21, the brace
// that closes the params object, because a missing field is known only there. For the element 256
// it is 41, the last digit. Array elements must be whole numbers from 0 to 255, and a string is
// not accepted as bytes. The last row names attachment 0 in a call that carries none.
INSTANTIATE_TEST_SUITE_P(
    UndecodableParams, DispatchRejects,
    ::testing::Values(
        BadArgs{"download_file", R"({"params":{"url":"u"}})", "missing field `filename` at line 1 column 21"},
        BadArgs{"download_file", R"({"params":{"url":"u","filename":3}})",
                "invalid type: integer `3`, expected a string at line 1 column 33"},
        BadArgs{"download_file", R"({"params":["u"]})",
                "invalid length 1, expected struct DownloadFileParams with 2 elements at line 1 column 15"},
        BadArgs{"download_file", R"({"params":["u","f","g"]})",
                "invalid length 3, expected struct DownloadFileParams with 2 elements at line 1 column 23"},
        BadArgs{"download_file", R"({"params":"u"})",
                "invalid type: string \"u\", expected struct DownloadFileParams at line 1 column 13"},
        BadArgs{"download_file", R"({"params":null})",
                "invalid type: null, expected struct DownloadFileParams at line 1 column 14"},
        BadArgs{"download_file", R"({"params":{"url":"u","filename":"f"})",
                "EOF while parsing an object at line 1 column 37"},
        BadArgs{"download_file_by_binary", R"({"params":{"filename":"f","binary":[1,256]}})",
                "invalid value: integer `256`, expected u8 at line 1 column 41"},
        BadArgs{"download_file_by_binary", R"({"params":{"filename":"f","binary":[-1]}})",
                "invalid value: integer `-1`, expected u8 at line 1 column 38"},
        BadArgs{"download_file_by_binary", R"({"params":{"filename":"f","binary":[1.5]}})",
                "invalid type: floating point `1.5`, expected u8 at line 1 column 39"},
        BadArgs{"download_file_by_binary", R"({"params":{"filename":"f","binary":"AQI="}})",
                "invalid type: string \"AQI=\", expected a sequence at line 1 column 41"},
        BadArgs{"download_file_by_binary", R"({"params":{"filename":"f"}})",
                "missing field `binary` at line 1 column 26"},
        BadArgs{"download_file_by_binary", R"({"params":["f",[1],3]})",
                "invalid length 3, expected struct BinaryDownloadParams with 2 elements at line 1 column 21"},
        BadArgs{"download_file_by_binary", R"({"params":{"filename":"f","binary":{"__sorvani_bytes__":0}}})",
                "invalid value: integer `0`, expected an attachment index (the call has 0 attachments) at line 1 "
                "column 57"}));

}  // namespace
}  // namespace sorvani::invoke
