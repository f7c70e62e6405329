/*
 * Drives the bridge between page scripts and native code with a fake host and a fake opener. A
 * message passes the origin and token checks, then goes to a plugin or to the program's invoke
 * handler, and its answer comes back through a reply callback. In the other direction, events and
 * channel messages become script text that the host evaluates, which the fake host stores for
 * comparison. The fixture builds a fresh bridge for each test, with the plugins registered before
 * any message is sent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "app/permissions.h"
#include "core/chosen_files.h"
#include "shell/bridge.h"
#include "shell/plugins.h"

namespace quill::shell {
namespace {

using nlohmann::json;

// Records what the bridge asks for and performs none of it, so exit and restart can be tested
// inside the test process.
class FakeHost : public Host {
 public:
  void eval_script(std::string script) override {
    // Emits arrive from several threads in one test, so the list needs a lock. Tests read it
    // without the lock once those threads are joined.
    std::lock_guard lock(mu);
    scripts.push_back(std::move(script));
  }
  void open_dialog(const DialogOptions& o,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override {
    last_dialog = o;
    // Answers before returning, so a dialog command has its reply by the time handle_message
    // returns.
    done(dialog_answer);
  }
  void exit_process(int code) override { exit_code = code; }
  // Fails every time, which lets a test see the host's error text inside the bridge's answer.
  Status restart_process() override { return err("exec failed"); }
  void start_window_drag() override { ++drags; }
  Status open_side_page(std::string path) override {
    // The path is recorded before the refusal is decided, so the list shows that the host was
    // asked even when it says no.
    side_pages.push_back(path);
    return path == "missing.html" ? err("the program has no page missing.html") : Status{};
  }
  void close_side_page() override { side_pages.push_back("closed"); }

  std::mutex mu;
  std::vector<std::string> scripts;
  std::optional<DialogOptions> last_dialog;
  std::optional<std::vector<std::string>> dialog_answer;
  std::optional<int> exit_code;
  int drags = 0;
  std::vector<std::string> side_pages;
};

// Hands the opened target to a waiting test through a promise. A promise takes one value, so a
// second open on the same object would throw; the fixture makes a new opener for each test.
class FakeOpener : public core::Opener {
 public:
  Result<int> open(const std::string& target) override {
    opened.set_value(target);
    return 0;
  }
  std::promise<std::string> opened;
};

constexpr const char* kToken = "t0k3n";
constexpr const char* kPage = "app://localhost/index.html";

// Collects answers. The callback keeps a pointer to this object, which must therefore outlive any
// reply still to come.
struct Answers {
  std::vector<core::Answer> got;
  Reply reply() {
    return [this](core::Answer a) { got.push_back(std::move(a)); };
  }
};

// Builds the text a page would send, with the right token unless the caller passes another.
std::string message(std::string_view cmd, json args = json::object(), std::string token = kToken) {
  return json{{"cmd", cmd}, {"args", std::move(args)}, {"token", token}}.dump();
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge.add_plugin(plugins::app("0.0.62"));
    bridge.add_plugin(plugins::event());
    bridge.add_plugin(plugins::resources());
    bridge.add_plugin(plugins::dialog());
    bridge.add_plugin(plugins::process());
    bridge.add_plugin(plugins::fs());
    bridge.add_plugin(plugins::opener(opener, {}, true));
    // Shows the three ways a handler can end: it answers and returns true, it throws, or it
    // returns false to say the command is unknown. The name is stored first, so a command that
    // throws or is unknown still counts as having arrived.
    bridge.set_invoke_handler([this](core::InvokeMessage m) {
      invoked.push_back(m.command);
      if (m.command == "get_manifests_dir") {
        // Echoes the arguments, which lets the tests see exactly what the bridge passed on.
        // std::get throws if the payload holds something other than JSON.
        m.resolver.respond(core::Answer::success(json(std::get<json>(m.payload)).dump()));
        return true;
      }
      if (m.command == "throws") throw std::runtime_error("boom");
      return false;
    });
  }

  // For commands that answer before handle_message returns. The collector is a local, so a command
  // that replies later from another thread must not be sent through here; the open_url test uses a
  // promise for that reason.
  core::Answer call(std::string_view text, std::string_view page = kPage,
                    std::string_view window = "main") {
    Answers a;
    bridge.handle_message(text, window, page, a.reply());
    // A command owes exactly one reply: none would leave the page waiting, and two would answer a
    // call that is already settled.
    EXPECT_EQ(a.got.size(), 1u);
    return a.got.empty() ? core::Answer{} : a.got.front();
  }

  // Declared before the bridge that refers to it, so it is built first and destroyed last.
  FakeHost host;
  std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
  Bridge bridge{host, BridgeOptions{app::main_window_grant(), {"app://localhost"}, kToken}};
  std::vector<std::string> invoked;
};

TEST_F(BridgeTest, RoutesProgramCommandsAndPluginCommands) {
  struct Case {
    std::string cmd;
    json args;
    bool ok;
    std::string value;
  };
  // The value is JSON text on success and a plain error message on failure, so the version is
  // expected with its quotes. The messages also tell the refusals apart: "not allowed" names a
  // command the window was not granted, "not found" one that nobody handles, and "invalid args" a
  // command that was reached with wrong arguments.
  const Case cases[] = {
      {"get_manifests_dir", {{"k", 1}}, true, R"({"k":1})"},
      {"no_such_command", json::object(), false, "Command no_such_command not found"},
      {"throws", json::object(), false, "Command throws failed unexpectedly: boom"},
      {"plugin:app|version", json::object(), true, R"("0.0.62")"},
      {"plugin:app|identifier", json::object(), false, "Command plugin:app|identifier not found"},
      {"plugin:dialog|save", json::object(), false, R"(plugin:dialog|save not allowed on window "main")"},
      {"plugin:fs|read_text_file", {{"path", "/etc/hostname"}}, false, "forbidden path: /etc/hostname"},
      {"plugin:resources|close", {{"rid", 7}}, false, "resource id 7 is invalid"},
      {"plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, false, "Not allowed to open url file:///etc/passwd"},
      {"plugin:opener|open_url", {{"url", "https://x.example"}, {"with", "sh"}}, false,
       "invalid args for command plugin:opener|open_url: `with` is not supported"},
      {"plugin:process|restart", json::object(), false, "Failed to restart the application: exec failed"},
      {"plugin:event|listen", {{"event", "bad name!"}, {"handler", 1}}, false, "invalid event name: bad name!"},
      {"plugin:event|listen", {{"event", "download-progress"}}, false,
       "invalid args for command plugin:event|listen: missing or invalid `handler`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    auto a = call(message(c.cmd, c.args));
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.value, c.value);
  }
  // Only names without the plugin prefix reach the program's dispatcher.
  EXPECT_EQ(invoked, (std::vector<std::string>{"get_manifests_dir", "no_such_command", "throws"}));
}

TEST_F(BridgeTest, OnlyTheAppOriginWithTheInjectedTokenIsHeard) {
  struct Case {
    std::string page;
    std::string text;
    std::string error;
  };
  const std::string ok = message("get_manifests_dir");
  // The second and third pages begin with the allowed origin but have another host: before an "@"
  // the word localhost is only user information, and "localhost.evil" is a longer name. A plain
  // prefix comparison would let both in. From the right page, a wrong or absent token and a
  // malformed message get the same text, so the answer does not tell which check failed.
  const Case cases[] = {
      {"http://127.0.0.1:1420/", ok, "IPC call refused: the page is not the application's own"},
      {"app://localhost@127.0.0.1/", ok, "IPC call refused: the page is not the application's own"},
      {"app://localhost.evil/", ok, "IPC call refused: the page is not the application's own"},
      {"about:blank", ok, "IPC call refused: the page is not the application's own"},
      {"", ok, "IPC call refused: the page is not the application's own"},
      {kPage, message("get_manifests_dir", json::object(), "guess"), "invalid IPC message"},
      {kPage, R"({"cmd":"get_manifests_dir","args":{}})", "invalid IPC message"},
      {kPage, "not json", "invalid IPC message"},
      {kPage, R"({"cmd":5,"token":"t0k3n"})", "invalid IPC message"},
      {kPage, R"({"cmd":"get_manifests_dir","args":[1],"token":"t0k3n"})", "invalid IPC message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page + " " + c.text);
    auto a = call(c.text, c.page);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.error);
  }
  // Refusal has to come before dispatch; an error answer alone would not show that the handler
  // stayed untouched.
  EXPECT_TRUE(invoked.empty());
  // Scheme and host are compared without regard to case, and the path and query play no part.
  EXPECT_TRUE(call(ok, "APP://LOCALHOST/games/x?y").ok);
  // Origin and token are right here, but the grant is for the main window.
  EXPECT_FALSE(call(message("plugin:app|version"), kPage, "other").ok);
}

TEST_F(BridgeTest, BodyCallsCarryOneTextArgumentUnderTheSameChecks) {
  // Makes the first line of a body call: a JSON head ended by a newline, after which the raw text
  // follows. JSON output escapes newlines inside strings, so the first raw newline is sure to be
  // the separator.
  auto head = [](json extra, json args = json::object(), std::string token = kToken) {
    json m{{"cmd", "get_manifests_dir"}, {"args", std::move(args)}, {"token", token}};
    // Merges in the field that names the text argument, or nothing when a case leaves it out.
    m.update(extra);
    return m.dump() + "\n";
  };
  const json text{{"bodyArg", "text"}};
  struct Case {
    std::string name;
    std::string body;
    std::string page;
    bool ok;
    std::string value;
  };
  const std::string invalid = "invalid IPC message";
  // The text is added to the arguments under the name in bodyArg. That name must be present, not
  // empty and not already used, since otherwise the text would replace an argument the page had
  // sent. The text ends up in a JSON string, so it has to be valid UTF-8.
  const Case cases[] = {
      {"the text joins the arguments", head(text, {{"k", 1}}) + "QUJD", kPage, true, R"({"k":1,"text":"QUJD"})"},
      {"everything after the first newline is the text", head(text) + "a\nb", kPage, true, R"({"text":"a\nb"})"},
      {"an empty text", head(text), kPage, true, R"({"text":""})"},
      {"a foreign page", head(text) + "QUJD", "http://127.0.0.1:1420/", false,
       "IPC call refused: the page is not the application's own"},
      {"a wrong token", head(text, json::object(), "guess") + "QUJD", kPage, false, invalid},
      {"no newline", head(text).substr(0, head(text).size() - 1), kPage, false, invalid},
      {"no argument named", head(json::object()) + "QUJD", kPage, false, invalid},
      {"an empty name", head({{"bodyArg", ""}}) + "QUJD", kPage, false, invalid},
      {"a name the arguments hold already", head(text, {{"text", "x"}}) + "QUJD", kPage, false, invalid},
      {"arguments that are no object", head(text, json::array()) + "QUJD", kPage, false, invalid},
      {"a text that is no UTF-8", head(text) + "\xff", kPage, false, invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answers a;
    bridge.handle_body_message(c.body, "main", c.page, a.reply());
    ASSERT_EQ(a.got.size(), 1u);
    EXPECT_EQ(a.got.front().ok, c.ok);
    EXPECT_EQ(a.got.front().value, c.value);
  }
  // Just the three accepted cases reached the handler; the other eight were stopped before it.
  EXPECT_EQ(invoked.size(), 3u);
}

TEST_F(BridgeTest, EventsReachTheirListenersInEmitOrder) {
  // Registers a handler number and returns the listener id from the answer. The two differ: the
  // handler number says which page callback to run, the id is what unlisten takes.
  auto listen = [&](std::uint64_t handler) {
    auto a = call(message("plugin:event|listen",
                          {{"event", "download-progress"}, {"target", {{"kind", "Any"}}}, {"handler", handler}}));
    EXPECT_TRUE(a.ok);
    return json::parse(a.value).get<std::uint32_t>();
  };
  std::uint32_t first = listen(11);
  std::uint32_t second = listen(12);
  EXPECT_NE(first, second);
  // Both listeners get n=1, the other event reaches neither, and after the first is removed only
  // the second gets n=2. That leaves three scripts in the order of the emits.
  ASSERT_TRUE(bridge.emit("download-progress", R"({"n":1})").ok());
  ASSERT_TRUE(bridge.emit("other-event", R"({"n":0})").ok());
  EXPECT_TRUE(call(message("plugin:event|unlisten", {{"event", "download-progress"}, {"eventId", first}})).ok);
  ASSERT_TRUE(bridge.emit("download-progress", R"({"n":2})").ok());
  // The script tests for the bridge object before calling it, so it does nothing in a page where
  // that object is absent.
  const std::string d = "window.__LAUNCHER_BRIDGE__&&window.__LAUNCHER_BRIDGE__.__deliver(";
  auto value = [&](int handler, std::uint32_t id, int n) {
    return d + std::to_string(handler) + R"(,{"event":"download-progress","id":)" + std::to_string(id) +
           R"(,"payload":{"n":)" + std::to_string(n) + "}})";
  };
  EXPECT_EQ(host.scripts, (std::vector<std::string>{value(11, first, 1), value(12, second, 1),
                                                     value(12, second, 2)}));
  // A bad event name or a payload that is not JSON is refused with an error, since both would be
  // written into script text.
  EXPECT_FALSE(bridge.emit("bad name", "{}").ok());
  EXPECT_FALSE(bridge.emit("download-progress", "{not json").ok());
}

// Threads may interleave freely, but the events of one thread must arrive in the order it sent
// them, with none lost or doubled.
TEST_F(BridgeTest, EmitsFromManyThreadsKeepEachThreadsOrder) {
  call(message("plugin:event|listen", {{"event", "tick"}, {"handler", 1}}));
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) (void)bridge.emit("tick", json{{"t", t}, {"i", i}}.dump());
    });
  for (auto& th : threads) th.join();
  // Four threads with 200 emits each give 800 scripts.
  ASSERT_EQ(host.scripts.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (const auto& s : host.scripts) {
    // Cuts the payload out of the script text. The key with its quotes and colon is 10 characters,
    // and the closing brace and bracket at the end are 2 more, hence 10 for the start and 12 off
    // the length.
    auto payload = json::parse(s.substr(s.find("\"payload\":") + 10, s.size() - s.find("\"payload\":") - 12));
    int t = payload["t"], i = payload["i"];
    // Holds the next number due from each thread. A skipped, repeated or swapped event makes the
    // numbers differ.
    EXPECT_EQ(i, next[t]++);
  }
}

TEST_F(BridgeTest, ChannelsNumberTheirMessagesAndPageResetDropsListeners) {
  // The page passes a channel as a string with its handler number after the prefix, and messages
  // are delivered to that handler.
  auto channel = bridge.channel_from("__CHANNEL__:42");
  ASSERT_TRUE(channel);
  channel->send("a");
  channel->send(json{{"chunk", 2}});
  // Counting starts at 0, so "a" had index 0 and this second message has index 1.
  EXPECT_EQ(host.scripts.back(),
            R"(window.__LAUNCHER_BRIDGE__&&window.__LAUNCHER_BRIDGE__.__deliver(42,{"index":1,"message":{"chunk":2}}))");
  // No number, a number with a letter after it, no prefix, and a value that is not a string.
  for (json bad : {json("__CHANNEL__:"), json("__CHANNEL__:4x"), json("42"), json(42)})
    EXPECT_FALSE(bridge.channel_from(bad)) << bad;

  call(message("plugin:event|listen", {{"event", "e"}, {"handler", 3}}));
  std::uint32_t rid = bridge.resources().add(std::make_shared<int>(1));
  // A new page knows nothing of the old one's handlers and resource ids, so both are dropped.
  bridge.reset_page();
  // Emptied after the reset, so that a script found below could only come from the emit that
  // follows.
  host.scripts.clear();
  (void)bridge.emit("e", "1");
  EXPECT_TRUE(host.scripts.empty());
  EXPECT_FALSE(call(message("plugin:resources|close", {{"rid", rid}})).ok);
}

// The first close removes the entry, so the same id is unknown the second time and gives an error.
TEST_F(BridgeTest, ResourcesCloseOnce) {
  std::uint32_t rid = bridge.resources().add(std::make_shared<int>(1));
  EXPECT_TRUE(call(message("plugin:resources|close", {{"rid", rid}})).ok);
  EXPECT_FALSE(call(message("plugin:resources|close", {{"rid", rid}})).ok);
}

TEST_F(BridgeTest, DialogOpenAnswersNullPathOrList) {
  struct Case {
    json options;
    std::optional<std::vector<std::string>> chosen;
    std::string answer;
  };
  // Without "multiple" the answer is a single string, with it a list. A cancelled dialog and an
  // empty selection both answer null, so the page has one case to test for.
  const Case cases[] = {
      {{{"directory", true}}, std::nullopt, "null"},
      {{{"directory", true}}, std::vector<std::string>{"/home/p/Games"}, R"("/home/p/Games")"},
      {{{"multiple", true}}, std::vector<std::string>{"/a.csv", "/b.csv"}, R"(["/a.csv","/b.csv"])"},
      {{{"multiple", true}}, std::vector<std::string>{}, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.dump());
    host.dialog_answer = c.chosen;
    auto a = call(message("plugin:dialog|open", {{"options", c.options}}));
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, c.answer);
    // Recorded for the commands that read only files the user picked.
    for (const auto& path : c.chosen.value_or(std::vector<std::string>{}))
      EXPECT_TRUE(core::was_chosen(path)) << path;
  }
  // Whole paths are compared: "/a.csv" was picked, but that does not cover "/a".
  EXPECT_FALSE(core::was_chosen("/a"));
  // A string is not taken for a boolean.
  auto bad = call(message("plugin:dialog|open", {{"options", {{"multiple", "yes"}}}}));
  EXPECT_FALSE(bad.ok);
}

TEST(DialogOptions, ReadsEveryField) {
  auto o = parse_dialog_options(json::parse(R"({"options":{"directory":false,"multiple":true,
      "title":"Pick","defaultPath":"/home/p","filters":[{"name":"CSV","extensions":["csv","txt"]}]}})"));
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_FALSE(o->directory);
  EXPECT_TRUE(o->multiple);
  EXPECT_EQ(o->title, "Pick");
  EXPECT_EQ(o->default_path, "/home/p");
  ASSERT_EQ(o->filters.size(), 1u);
  EXPECT_EQ(o->filters[0].extensions, (std::vector<std::string>{"csv", "txt"}));
  // Each text has one fault: options that are no object, a title that is no string, a filter
  // without extensions, and an extension that is a number.
  for (const char* bad : {R"({"options":5})", R"({"options":{"title":1}})",
                          R"({"options":{"filters":[{"name":"x"}]}})",
                          R"({"options":{"filters":[{"name":"x","extensions":[1]}]}})"})
    EXPECT_FALSE(parse_dialog_options(json::parse(bad)).ok()) << bad;
  // Options may be left out altogether; the dialog then opens with defaults.
  EXPECT_TRUE(parse_dialog_options(json::object()).ok());
}

TEST_F(BridgeTest, OpenUrlInScopeGoesToTheSystemOpener) {
  auto opened = opener->opened.get_future();
  // The reply comes from another thread, so the test waits on a promise. The callback holds a
  // reference to it, so it has to live until the answer is in.
  std::promise<core::Answer> answered;
  bridge.handle_message(message("plugin:opener|open_url", {{"url", "https://quillmere.example/notes"}}),
                        "main", kPage, [&](core::Answer a) { answered.set_value(std::move(a)); });
  // The opener runs off the calling thread; these waits only bound a broken run.
  ASSERT_EQ(opened.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(opened.get(), "https://quillmere.example/notes");
  auto done = answered.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto a = done.get();
  EXPECT_TRUE(a.ok);
  // A command that has no result to give answers JSON null.
  EXPECT_EQ(a.value, "null");
}

TEST_F(BridgeTest, ShellInternalsAndProcessExit) {
  EXPECT_TRUE(call(message(kStartDraggingCommand)).ok);
  EXPECT_EQ(host.drags, 1);
  // The exit code goes to the host, which here only stores it.
  EXPECT_TRUE(call(message("plugin:process|exit", {{"code", 3}})).ok);
  EXPECT_EQ(host.exit_code, 3);
}

// A side page is one of the program's own pages: the path cannot leave the asset table, and
// the host's own refusal reaches the page.
TEST_F(BridgeTest, SidePagesOpenOnlyTheProgramsOwnPages) {
  // Accepted paths are relative, end in ".html" after a real name, and may have folders. Refused
  // are parent, current and empty segments, a leading slash, a scheme, spaces, backslashes and
  // other extensions. The last two cases are a path left out and one that is a number.
  struct Case {
    json path;
    bool opens;
  } cases[] = {
      {"print-and-play-export.html", true}, {"pages/side.html", true},
      {"../index.html", false},             {"/etc/passwd.html", false},
      {"a//b.html", false},                 {"./a.html", false},
      {"side.js", false},                   {".html", false},
      {"https://x.example/a.html", false},  {"a b.html", false},
      {"a\\b.html", false},                 {nullptr, false},
      {7, false},
  };
  for (const auto& c : cases) {
    host.side_pages.clear();
    // A null case sends no path key at all, which tests a missing argument and not a null one.
    json args = c.path.is_null() ? json::object() : json{{"path", c.path}};
    auto a = call(message(kOpenSidePageCommand, args));
    EXPECT_EQ(a.ok, c.opens) << c.path.dump() << ": " << a.value;
    // A refused path must be stopped in the bridge; an error alone could also have come from the
    // host.
    EXPECT_EQ(host.side_pages.size(), c.opens ? 1u : 0u) << c.path.dump();
    if (!c.opens) {
      EXPECT_EQ(a.value, "invalid args for command plugin:__shell|open_side_page: missing or invalid `path`");
    }
  }
  // This path is well formed, so it gets as far as the host, whose own message must reach the page
  // unchanged.
  auto missing = call(message(kOpenSidePageCommand, {{"path", "missing.html"}}));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "the program has no page missing.html");
  host.side_pages.clear();
  EXPECT_TRUE(call(message(kCloseSidePageCommand)).ok);
  EXPECT_EQ(host.side_pages, std::vector<std::string>{"closed"});
  // Without the token the host is never asked.
  host.side_pages.clear();
  EXPECT_FALSE(call(message(kOpenSidePageCommand, {{"path", "side.html"}}, "wrong")).ok);
  EXPECT_TRUE(host.side_pages.empty());
}

// Plugin scripts may use the bridge object, so they have to come after the code that sets it up.
TEST(BridgeScript, CarriesTheTokenOnceAndThePluginScriptsAfterIt) {
  std::string s = bridge_script({"secret-123", {"/*opener*/"}});
  EXPECT_NE(s.find("var TOKEN = \"secret-123\";"), std::string::npos);
  // The first and last positions are equal only if the token occurs once.
  EXPECT_EQ(s.find("secret-123"), s.rfind("secret-123"));
  EXPECT_NE(s.find("__LAUNCHER_BRIDGE__"), std::string::npos);
  EXPECT_GT(s.find("/*opener*/"), s.find("__LAUNCHER_BRIDGE__"));
  // A null opener will do, as only the script text is read and no address is opened. The flag
  // decides whether the plugin brings a script: with false it is empty.
  std::string opener_script = plugins::opener(nullptr, {}, true).init_script;
  EXPECT_NE(opener_script.find("plugin:opener|open_url"), std::string::npos);
  EXPECT_TRUE(plugins::opener(nullptr, {}, false).init_script.empty());
}

}  // namespace
}  // namespace quill::shell
