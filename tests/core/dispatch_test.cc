/*
 * Tests the path from an invoke message to its answer, mostly with small rows made for the
 * purpose. Argument tests go through run, which calls run_command directly and has the answer when
 * that returns. Threading tests go through start_command, which also schedules by mode, and they
 * watch it with promises, a gate and a shared log. The rest covers name lookup, the single answer
 * of a Resolver and the workers of Runtime.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "admin/admin_credentials.h"
#include "app/command_table.h"
#include "core/command.h"
#include "core/runtime.h"

namespace quill::core {
namespace {

using app::dispatch_command;
using app::find_command;
using K = ArgKind;
using nlohmann::json;

// Rows shaped like real ones, with bodies that echo what they decoded.
Answer echo(const Call& c) {
  // The answer is {} whatever the call holds. That is enough for rows whose cases fail while
  // decoding, or that only need to show the body was reached.
  json out = json::object();
  (void)c;
  return Answer::success(out.dump());
}

// Sending the number back shows that values at both ends of the u32 range arrive unchanged.
constexpr CommandRow kInvites{
    "admin_create_invites", Mode::Sync,
    {{{"state", K::State}, {"apiUri", K::Text}, {"gameId", K::Text}, {"count", K::U32}}},
    [](const Call& c) { return Answer::success(std::to_string(c.u32("count"))); }};
constexpr CommandRow kList{
    "admin_list_invites", Mode::Sync,
    {{{"state", K::State}, {"apiUri", K::Text}, {"gameId", K::Text}, {"includeUsed", K::Bool}}},
    echo};
constexpr CommandRow kArt{
    "print_and_play_fetch_card_art", Mode::Sync,
    {{{"apiUri", K::Text}, {"artName", K::Text}, {"size", K::OptText}, {"gameId", K::OptText}}},
    [](const Call& c) {
      // An unset optional is written as null. The JSON object sorts its keys, so gameId stands
      // before size in the wanted texts although it is added second.
      json out = {{"size", c.opt_text("size") ? json(*c.opt_text("size")) : json()},
                  {"gameId", c.opt_text("gameId") ? json(*c.opt_text("gameId")) : json()}};
      return Answer::success(out.dump());
    }};
constexpr CommandRow kPlayer{"auth_get_player", Mode::Sync,
                             {{{"apiUri", K::Text}, {"gameId", K::Text}}}, echo};
constexpr CommandRow kLaunch{
    "launch_game", Mode::Sync,
    {{{"appHandle", K::AppHandle}, {"gameId", K::Text}, {"args", K::OptTextList}}},
    [](const Call& c) {
      // As JSON the borders between items stay visible: "a b" must remain one item and not be
      // split at the blank. An unset list gives null, which tells it from an empty one.
      const auto& a = c.opt_list("args");
      return Answer::success(a ? json(*a).dump() : "null");
    }};

// The resolver writes into a local variable, so this works only because run_command answers before
// it returns. Nothing here waits for another thread.
Answer run(const CommandRow& row, Payload payload) {
  Answer got;
  InvokeMessage msg;
  msg.command = std::string(row.name);
  msg.payload = std::move(payload);
  msg.state = std::make_shared<admin::AdminCredentials>();
  msg.resolver = Resolver([&](Answer a) { got = std::move(a); });
  run_command(row, msg);
  return got;
}

// want is the complete answer, either the value or the error text. payload is JSON text, except in
// the bytes test, which leaves it unused and sends its own bytes.
struct Case {
  const CommandRow* row;
  const char* payload;
  bool ok;
  const char* want;
};

TEST(DispatchArguments, DecodeOrErrorTextTable) {
  // The count cases separate two kinds of error. true, "5" and 2.0 are an invalid type, even
  // though 2.0 is a whole number, while -1 and 4294967296 are integers outside the range and so an
  // invalid value. 4294967295 is the largest u32 and passes. -0 parses as an integer zero and is
  // accepted.
  const Case cases[] = {
      {&kPlayer, "{}", false,
       "invalid args `apiUri` for command `auth_get_player`: command auth_get_player missing "
       "required key apiUri"},
      {&kInvites, R"({"apiUri":"a","gameId":"g","count":true})", false,
       "invalid args `count` for command `admin_create_invites`: invalid type: boolean `true`, "
       "expected u32"},
      {&kInvites, R"({"apiUri":"a","gameId":"g","count":"5"})", false,
       "invalid args `count` for command `admin_create_invites`: invalid type: string \"5\", "
       "expected u32"},
      {&kInvites, R"({"apiUri":"a","gameId":"g","count":-1})", false,
       "invalid args `count` for command `admin_create_invites`: invalid value: integer `-1`, "
       "expected u32"},
      {&kInvites, R"({"apiUri":"a","gameId":"g","count":2.0})", false,
       "invalid args `count` for command `admin_create_invites`: invalid type: floating point "
       "`2.0`, expected u32"},
      {&kInvites, R"({"apiUri":"a","gameId":"g","count":4294967296})", false,
       "invalid args `count` for command `admin_create_invites`: invalid value: integer "
       "`4294967296`, expected u32"},
      {&kInvites, R"({"apiUri":"a","gameId":"g","count":4294967295})", true, "4294967295"},
      {&kInvites, R"({"apiUri":"a","gameId":"g","count":0})", true, "0"},
      {&kInvites, R"({"apiUri":"a","gameId":"g","count":-0})", true, "0"},
      {&kList, R"({"apiUri":"a","gameId":"g"})", false,
       "invalid args `includeUsed` for command `admin_list_invites`: command admin_list_invites "
       "missing required key includeUsed"},
      {&kList, R"({"apiUri":"a","gameId":"g","includeUsed":null})", false,
       "invalid args `includeUsed` for command `admin_list_invites`: invalid type: null, "
       "expected a boolean"},
      {&kArt, R"({"apiUri":"a","artName":"n","size":"md"})", true, R"({"gameId":null,"size":"md"})"},
      {&kArt, R"({"apiUri":"a","artName":"n","size":null,"gameId":"g"})", true,
       R"({"gameId":"g","size":null})"},
      {&kArt, R"({"apiUri":"a","artName":"n","size":5})", false,
       "invalid args `size` for command `print_and_play_fetch_card_art`: invalid type: integer "
       "`5`, expected a string"},
      // Extra members and members named like the injected ones change nothing.
      {&kInvites,
       R"({"apiUri":"a","gameId":"g","count":7,"state":"x","appHandle":1,"extra":[1]})", true,
       "7"},
      {&kLaunch, R"({"gameId":"g"})", true, "null"},
      {&kLaunch, R"({"gameId":"g","args":null})", true, "null"},
      {&kLaunch, R"({"gameId":"g","args":["a b","c"]})", true, R"(["a b","c"])"},
      {&kLaunch, R"({"gameId":"g","args":"a b"})", false,
       "invalid args `args` for command `launch_game`: invalid type: string \"a b\", expected a "
       "sequence"},
      // A payload that is not an object has no members.
      {&kLaunch, R"([1,2])", false,
       "invalid args `gameId` for command `launch_game`: command launch_game missing required "
       "key gameId"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    Answer a = run(*c.row, json::parse(c.payload));
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.value, c.want);
  }
}

// Bytes have no keys to look up, so even an optional argument is an error here instead of counting
// as absent. An injected argument never comes from the payload, so the row that has only state
// still reaches its body.
TEST(DispatchArguments, BytesPayloadIsRefusedForEveryKindButInjected) {
  constexpr CommandRow kSizeOnly{"sized", Mode::Sync, {{{"size", K::OptText}}}, echo};
  constexpr CommandRow kStateOnly{"admin_is_authed", Mode::Sync, {{{"state", K::State}}}, echo};
  const Case cases[] = {
      {&kArt, "", false,
       "invalid args `apiUri` for command `print_and_play_fetch_card_art`: command "
       "print_and_play_fetch_card_art expected a value for key apiUri but the IPC call used a "
       "bytes payload"},
      {&kSizeOnly, "", false,
       "invalid args `size` for command `sized`: command sized expected a value for key size but "
       "the IPC call used a bytes payload"},
      {&kStateOnly, "", true, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row->name);
    Answer a = run(*c.row, BytesPayload{1, 2, 3});
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.value, c.want);
  }
}

// The real download row with a body that reports what it decoded.
TEST(DispatchArguments, DownloadOptionalsAbsentOrNullAreNone) {
  // This is a copy, so replacing the body leaves the real table alone, while the keys, kinds and
  // order under test stay those of the real row.
  CommandRow row = *find_command("download_game");
  row.body = [](const Call& c) {
    auto show = [](const std::optional<std::string>& v) { return v ? json(*v) : json(); };
    return Answer::success(
        json{{"gameName", show(c.opt_text("gameName"))}, {"version", show(c.opt_text("version"))}}.dump());
  };
  // base has no braces of its own. They are added around base and extra together, so a non-empty
  // extra must begin with a comma.
  const std::string base = R"("gameId":"g","url":"u","installDir":"/tmp","platform":"linux")";
  struct Row {
    std::string extra;
    const char* want;
  } rows[] = {
      {"", R"({"gameName":null,"version":null})"},
      {R"(,"version":null,"gameName":null)", R"({"gameName":null,"version":null})"},
      {R"(,"version":"1.2","gameName":"Pellucine")", R"({"gameName":"Pellucine","version":"1.2"})"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.extra);
    Answer a = run(row, json::parse("{" + base + r.extra + "}"));
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, r.want);
  }
}

// For an unknown name dispatch_command returns false and leaves the resolver untouched, so the
// caller still holds the duty to answer. The names include real ones in the wrong case, which must
// not match.
TEST(Dispatch, UnknownAndWrongCaseNamesAreNotHandled) {
  for (const char* name : {"no_such_command", "GET_MANIFESTS_DIR", "Get_manifests_dir", ""}) {
    SCOPED_TRACE(name);
    InvokeMessage msg;
    msg.command = name;
    bool answered = false;
    msg.resolver = Resolver([&](Answer) { answered = true; });
    EXPECT_FALSE(dispatch_command(std::move(msg)));
    EXPECT_FALSE(answered);
  }
  EXPECT_EQ(command_not_found_text("nope"), "Command nope not found");
  EXPECT_NE(find_command("get_manifests_dir"), nullptr);
}

// An exception must not escape and leave the call without an answer. It becomes a failure that
// names the command and carries the exception's text.
TEST(Dispatch, BodyThatThrowsIsAnsweredWithAClearFailure) {
  constexpr CommandRow kBoom{"boom", Mode::Sync, {},
                             [](const Call&) -> Answer { throw std::runtime_error("disk on fire"); }};
  Answer a = run(kBoom, json::object());
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "Command boom failed unexpectedly: disk on fire");
}

TEST(Dispatch, AsyncRowRunsOffTheCallingThreadAndFaultsStillAnswer) {
  // The body captures nothing, so it hands its thread id to the test through a static.
  static std::thread::id body_thread;
  constexpr CommandRow kAsync{"async_boom", Mode::Async, {{{"gameId", K::Text}}},
                              [](const Call& c) -> Answer {
                                body_thread = std::this_thread::get_id();
                                if (c.text("gameId") == "bad") throw std::runtime_error("fault");
                                return Answer::success("null");
                              }};
  for (const char* game : {"good", "bad"}) {
    std::promise<Answer> got;
    InvokeMessage msg;
    msg.command = "async_boom";
    msg.payload = json{{"gameId", game}};
    msg.resolver = Resolver([&](Answer a) { got.set_value(std::move(a)); });
    start_command(kAsync, std::move(msg));
    // The body stores its thread id before it answers, and waiting on the future orders that write
    // before the read below, so the static needs no lock.
    Answer a = got.get_future().get();
    EXPECT_NE(body_thread, std::this_thread::get_id());
    EXPECT_EQ(a.ok, std::string(game) == "good");
  }
}

// Calls of one command made together must all be running at once: each body waits until every
// other call of its round has started. The wait is bounded only so that a fault ends the test.
TEST(Dispatch, AsyncCallsMadeTogetherAllRunAtOnce) {
  // The body captures nothing, so the counters it shares with the test are static, and both sides
  // touch them only under mu.
  static std::mutex mu;
  static std::condition_variable cv;
  static int started = 0;
  static int expected = 0;
  constexpr CommandRow kWait{"auth_login_auth0", Mode::Async, {{{"gameId", K::Text}}},
                             [](const Call&) -> Answer {
                               std::unique_lock lock(mu);
                               ++started;
                               cv.notify_all();
                               // The predicate also covers the last body to start, which finds the
                               // count complete and does not sleep. If calls ran one after
                               // another, the first would sit here with started at 1 until the
                               // time ran out, and then answer "alone".
                               bool all = cv.wait_for(lock, std::chrono::seconds(20),
                                                      [] { return started >= expected; });
                               return all ? Answer::success("true") : Answer::failure("alone");
                             }};
  // The rounds grow in order to expose a fixed number of workers. With only four threads, for
  // example, rounds 2 to 4 would pass and round 5 would fail, because the fifth body could not
  // start while the other four waited for it.
  for (int n = 2; n <= 8; ++n) {
    SCOPED_TRACE(n);
    {
      // No body of the round before can still count itself here, since all its answers were
      // collected before this point.
      std::lock_guard lock(mu);
      started = 0;
      expected = n;
    }
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < n; ++i) {
      // The answer may come after this pass of the loop has ended, so the resolver shares
      // ownership of the promise instead of referring to a local.
      auto got = std::make_shared<std::promise<Answer>>();
      answers.push_back(got->get_future());
      InvokeMessage msg;
      msg.command = "auth_login_auth0";
      msg.payload = json{{"gameId", "quillmere-prod"}};
      msg.resolver = Resolver([got](Answer a) { got->set_value(std::move(a)); });
      start_command(kWait, std::move(msg));
    }
    bool all_ok = true;
    // get stands first so that each future is waited for even after a failure. With the operands
    // swapped, && would skip the wait, and late bodies could run on into the next round.
    for (auto& f : answers) all_ok = f.get().ok && all_ok;
    ASSERT_TRUE(all_ok) << "a call waited for another one";
  }
}

// What the lane test's bodies did, in the order they did it, and on which threads.
struct LaneLog {
  std::mutex mu;
  std::vector<std::string> what;
  // Only synchronous bodies add their thread here, in the same order as their entries in what.
  std::vector<std::thread::id> sync_threads;
  // The test sets this before it starts the first command. The holding body only waits on it and
  // never takes a value from it.
  std::shared_future<void> gate;

  // One lock covers both lists, so a synchronous entry and its thread id are added together.
  void note(std::string entry, bool sync) {
    std::lock_guard lock(mu);
    what.push_back(std::move(entry));
    if (sync) sync_threads.push_back(std::this_thread::get_id());
  }
};
// It is global because the row bodies capture nothing and have no other way to reach it.
LaneLog lane_log;

// Synchronous commands run one at a time in call order, on one thread that is not the caller's,
// and the dispatcher returns before they end; an asynchronous command called after them starts
// only once the ones before it have ended. The first body waits for the test to release it;
// the wait is bounded only so that a fault ends the test.
TEST(Dispatch, SyncRowsRunInCallOrderOffTheCallerAndAsyncRowsStartAfterThem) {
  constexpr CommandRow kHold{"hold", Mode::Sync, {}, [](const Call&) -> Answer {
                               // The wait comes before the note, so "hold" enters the log only
                               // after the release. The check for an empty log relies on this.
                               auto state = lane_log.gate.wait_for(std::chrono::seconds(20));
                               lane_log.note("hold", true);
                               return state == std::future_status::ready ? Answer::success("null")
                                                                         : Answer::failure("stuck");
                             }};
  constexpr CommandRow kSync{"sync", Mode::Sync, {{{"n", K::Text}}}, [](const Call& c) -> Answer {
                               lane_log.note("sync " + c.text("n"), true);
                               return Answer::success("null");
                             }};
  constexpr CommandRow kAsync{"async", Mode::Async, {}, [](const Call&) -> Answer {
                                lane_log.note("async", false);
                                return Answer::success("null");
                              }};
  std::promise<void> release;
  lane_log.gate = release.get_future().share();
  std::vector<std::future<Answer>> answers;
  auto call = [&](const CommandRow& row, json payload) {
    auto got = std::make_shared<std::promise<Answer>>();
    answers.push_back(got->get_future());
    InvokeMessage msg;
    msg.command = std::string(row.name);
    msg.payload = std::move(payload);
    msg.resolver = Resolver([got](Answer a) { got->set_value(std::move(a)); });
    start_command(row, std::move(msg));
  };
  // The order of these four calls is what the test is about. While the first body holds, "sync 1"
  // has to queue behind it, the asynchronous call has to wait for both, and "sync 2" has to come
  // after "sync 1".
  call(kHold, json::object());
  call(kSync, {{"n", "1"}});
  call(kAsync, json::object());
  call(kSync, {{"n", "2"}});
  {
    // Reaching this point already shows that start_command does not wait for a synchronous body.
    // Had it run the first one on this thread, the call would have blocked until its time ran out
    // and "hold" would already be in the log.
    std::lock_guard lock(lane_log.mu);
    EXPECT_TRUE(lane_log.what.empty()) << "a command ran before the one called first had ended";
  }
  release.set_value();
  // Each body writes its log entry before it answers, so once the four answers are in, the log is
  // complete.
  for (auto& a : answers) EXPECT_TRUE(a.get().ok);

  std::lock_guard lock(lane_log.mu);
  const auto& w = lane_log.what;
  // The size is checked with ASSERT because the lines below index into the list.
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0], "hold");
  EXPECT_EQ(w[1], "sync 1");
  // The task and the second synchronous command may overlap: both come after "sync 1".
  EXPECT_TRUE((w[2] == "async" && w[3] == "sync 2") || (w[2] == "sync 2" && w[3] == "async"));
  const auto& t = lane_log.sync_threads;
  ASSERT_EQ(t.size(), 3u);
  EXPECT_NE(t[0], std::this_thread::get_id());
  EXPECT_EQ(t[0], t[1]);
  EXPECT_EQ(t[1], t[2]);
}

TEST(Resolver, AnswersExactlyOnce) {
  int calls = 0;
  Resolver r([&](Answer) { ++calls; });
  // A copy shares the answered state with the original. The answer given through r uses it up, so
  // the later one through copy is dropped and the handler runs once.
  Resolver copy = r;
  r.respond(Answer::success("1"));
  copy.respond(Answer::success("2"));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(r.answered());
}

TEST(Runtime, BlockingStepsRunOffTheCallingThreadAndReportFaults) {
  auto& rt = Runtime::shared();
  std::promise<std::thread::id> worker;
  // The promise carries the worker's thread id out, and waiting on it keeps the local alive until
  // the task has used it.
  rt.spawn([&] { worker.set_value(std::this_thread::get_id()); });
  EXPECT_NE(worker.get_future().get(), std::this_thread::get_id());

  // The future returned here delivers the step's result. If the step throws, the exception is kept
  // and thrown again from get, on the thread that asks for the result.
  auto ok = rt.spawn_blocking([] { return 42; });
  EXPECT_EQ(ok.get(), 42);
  auto bad = rt.spawn_blocking([]() -> int { throw std::runtime_error("x"); });
  EXPECT_THROW(bad.get(), std::runtime_error);
}

}  // namespace
}  // namespace quill::core
