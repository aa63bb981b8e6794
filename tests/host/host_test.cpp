// The host below the window: argument checking and routing, the trash rules, the environment facts, the
// scripts that carry events into the page, and the embedded UI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "../engine/test_util.h"
#include "commands/command_handler.h"
#include "commands/commands.h"
#include "commands/file_actions.h"
#include "commands/task_pool.h"
#include "support/app_env.h"
#include "support/desktop_look.h"
#include "support/embedded_assets.h"
#include "support/page_script.h"
#include "support/reload_budget.h"

namespace kelvara::host {
namespace {

using test::RecordingSink;
using test::TempDir;

// Sets or unsets an environment variable for one test.
class ScopedEnv {
public:
    // A null value means the variable is to be unset for the test, which is not the same as
    // setting it to an empty string.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string before the change, because the pointer from getenv
        // may no longer be valid once setenv or unsetenv has run.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // An empty optional means the variable did not exist before, so it is removed again. A
        // variable that was set but empty comes back as empty.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object. The tests here pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// ---- argument checking and routing ---------------------------------------------------------------

TEST(CommandArgs, ErrorsNameTheArgumentAndTheCommand) {
    CommandRegistry registry;
    register_core_commands(registry);
    struct Case {
        const char* cmd;
        Json args;
        const char* error;  // nullptr: accepted
    };
    // The rows fix the difference between absent, null and mistyped values. A required key that is
    // null counts as present with the wrong type, an optional key accepts null, unknown keys are
    // ignored, and one bad element spoils a whole array while an empty array passes.
    const std::vector<Case> cases = {
        {"start_scan", Json::object(), "Invalid arguments for command start_scan: missing required key path"},
        {"start_scan", {{"path", 5}}, "Invalid arguments for command start_scan: key path must be a string"},
        {"start_scan", {{"path", nullptr}}, "Invalid arguments for command start_scan: key path must be a string"},
        {"start_scan", {{"path", "/x"}, {"extra", 1}}, nullptr},
        {"open_item",
         {{"paths", Json::array({"/x"})}},
         "Invalid arguments for command open_item: missing required key path"},
        {"trash_items",
         {{"paths", "/x"}},
         "Invalid arguments for command trash_items: key paths must be an array of strings"},
        {"trash_items",
         {{"paths", Json::array({"/x", 1})}},
         "Invalid arguments for command trash_items: key paths must be an array of strings"},
        {"trash_items", {{"paths", Json::array()}}, nullptr},
        {"select_directory", Json::object(), nullptr},
        {"select_directory", {{"defaultPath", nullptr}}, nullptr},
        {"select_directory",
         {{"defaultPath", 3}},
         "Invalid arguments for command select_directory: key defaultPath must be a string or null"},
        {"get_extension_kind", Json::array(),
         "Invalid arguments for command get_extension_kind: expected an object of named arguments"},
        {"get_home_dir", Json::object(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
        const Command* cmd = registry.find(c.cmd);
        // The assertion ends the test here, as the next line dereferences the pointer.
        ASSERT_NE(cmd, nullptr);
        auto err = check_args(*cmd, c.args);
        if (c.error) {
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(*err, c.error);
        } else {
            // The streamed *err is evaluated only when the expectation fails, which is just when
            // err holds a message.
            EXPECT_FALSE(err.has_value()) << *err;
        }
    }
}

// Comparing whole maps works in both directions: a command missing from the registry, one too
// many, or one registered with another mode each fails the test. Adding a command therefore means
// adding a row here.
TEST(CommandArgs, TheTableHoldsExactlyThisIssuesCommandsWithTheirModes) {
    CommandRegistry registry;
    register_core_commands(registry);
    const std::map<std::string, Mode> expected = {
        {"start_scan", Mode::TaskPool},
        {"cancel_scan", Mode::TaskPool},
        {"clear_scan_state", Mode::TaskPool},
        {"get_directory_children", Mode::TaskPool},
        {"get_duplicate_files", Mode::TaskPool},
        {"cancel_duplicate_files", Mode::TaskPool},
        {"get_disk_space", Mode::TaskPool},
        {"get_extension_kind", Mode::MainThread},
        {"trash_items", Mode::TaskPool},
        {"open_item", Mode::TaskPool},
        {"quicklook_item", Mode::TaskPool},
        {"quicklook_preview", Mode::MainThread},
        {"select_directory", Mode::TaskPool},
        {"get_home_dir", Mode::MainThread},
        {"check_directory_read_permission", Mode::MainThread},
        {"check_app_sandboxed", Mode::MainThread},
        {"get_sentry_environment", Mode::MainThread},
        {"update_menu_state", Mode::MainThread},
        {"get_system_telemetry", Mode::MainThread},
        {"open_url", Mode::MainThread},
        {"open_scan", Mode::TaskPool},
        {"export_scan", Mode::TaskPool},
        {"select_scan_file", Mode::TaskPool},
        {"get_scan_history", Mode::TaskPool},
        {"clear_scan_history", Mode::TaskPool},
        {"compare_scan", Mode::TaskPool},
        {"get_compare_children", Mode::TaskPool},
        {"get_compare_entry", Mode::TaskPool},
        {"paths_exist", Mode::TaskPool},
    };
    std::map<std::string, Mode> actual;
    for (const auto& name : registry.names()) actual[name] = registry.find(name)->mode;
    EXPECT_EQ(actual, expected);
}

// The members are built in the order written and destroyed in reverse. The environment needs
// state, sink and trash first, and the handler needs registry, env and pool, so the order of the
// fields must stay. The registry starts empty; each test adds its commands after the handler
// exists.
struct HandlerFixture {
    ScanResultState state;
    RecordingSink sink;
    // In a TrashService an empty optional means success and a string is the error text. The tests
    // on this fixture do not trash anything, so the answer of trash is only a filler.
    struct NoTrash : TrashService {
        std::optional<std::string> check(const std::string&) override { return std::nullopt; }
        std::optional<std::string> trash(const std::string&) override { return "unused"; }
    } trash;
    CommandEnv env{state, sink, trash, nullptr};
    CommandRegistry registry;
    TaskPool pool;
    CommandHandler handler{registry, env, pool};
};

// Five calls must give five replies, but only three of them run a command body: on_main, and
// on_pool with x false and with x true. The call without x and the one with the wrong name are
// answered without running anything.
TEST(CommandHandler, RoutesByModeAndAnswersEveryCallOnce) {
    HandlerFixture f;
    const auto main_id = std::this_thread::get_id();
    // Atomic because the pool's threads add to it as well as this one.
    std::atomic<int> ran{0};
    f.registry.add({"on_main", Mode::MainThread, {}, [&](const Args&, CommandEnv&) -> CommandResult {
                        ++ran;
                        // Each command reports whether it ran on the right kind of thread, so a
                        // correct route gives true here and in on_pool.
                        return Json(std::this_thread::get_id() == main_id);
                    }});
    f.registry.add(
        {"on_pool", Mode::TaskPool, {{"x", ArgType::Boolean}}, [&](const Args& a, CommandEnv&) -> CommandResult {
             // Counted before the throw, so the call that fails still shows up in ran.
             ++ran;
             if (a.boolean("x")) throw std::runtime_error("boom");
             return Json(std::this_thread::get_id() != main_id);
         }});

    std::vector<CommandResult> replies;
    std::mutex mu;
    // Replies for pool commands can arrive from several threads at once, so the shared vector is
    // guarded by the mutex.
    auto collect = [&](CommandResult r) {
        std::lock_guard lock(mu);
        replies.push_back(std::move(r));
    };
    // Null stands for a call without arguments and is accepted for a command that needs none.
    f.handler.handle("on_main", nullptr, collect);
    // Nothing has been given to the pool yet, so the vector can be read here without the lock.
    ASSERT_EQ(replies.size(), 1u) << "a main-thread command answers before handle returns";
    EXPECT_EQ(replies[0].value(), Json(true));

    f.handler.handle("on_pool", Json{{"x", false}}, collect);
    f.handler.handle("on_pool", Json{{"x", true}}, collect);
    f.handler.handle("on_pool", Json::object(), collect);  // argument error: never runs
    f.handler.handle("On_Main", nullptr, collect);         // names are case-sensitive
    // Every reply has to be in before the vector is read below without the lock, and before the
    // locals that collect refers to go away.
    f.pool.wait_idle();

    ASSERT_EQ(replies.size(), 5u);
    EXPECT_EQ(ran.load(), 3);
    // Pool replies come in no fixed order, so they are compared as a multiset. A plain set would
    // merge the two "true" replies, one from on_main and one from on_pool with x false, and hide a
    // lost one.
    std::multiset<std::string> texts;
    for (const auto& r : replies) texts.insert(r.has_value() ? r.value().dump() : r.error());
    EXPECT_EQ(texts, (std::multiset<std::string>{"true", "true", "Command on_pool failed: boom",
                                                 "Invalid arguments for command on_pool: missing required key x",
                                                 "Unknown command: On_Main"}));
}

TEST(CommandHandler, CancelIsServedWhileAScanWaitsOnThePool) {
    HandlerFixture f;
    register_core_commands(f.registry);
    std::promise<void> release;
    // A shared future can be copied into the command's lambda, which then holds its own handle on
    // the gate.
    auto gate = release.get_future().share();
    // A stand-in for a long start_scan: it holds a pool thread until released.
    f.registry.add({"slow", Mode::TaskPool, {}, [gate](const Args&, CommandEnv&) -> CommandResult {
                        gate.wait();
                        return Json(nullptr);
                    }});
    std::promise<CommandResult> cancelled;
    f.handler.handle("slow", nullptr, [](const CommandResult&) {});
    f.handler.handle("cancel_scan", nullptr, [&](CommandResult r) { cancelled.set_value(std::move(r)); });
    auto fut = cancelled.get_future();
    // The five seconds are only an upper limit. This is an EXPECT so that a failure still goes on
    // to open the gate and drain the pool; returning here would destroy the promise that the
    // cancel callback refers to.
    EXPECT_EQ(fut.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The gate has to open before wait_idle, which would otherwise wait for a task that cannot
    // finish.
    release.set_value();
    f.pool.wait_idle();
}

// The scan and its cancel race for pool threads. Whichever starts first, the cancel sent after the scan
// stops it, and a scan sent after the cancel runs to the end.
TEST(CommandHandler, ACancelSentRightAfterAScanStopsItWhicheverRunsFirst) {
    TempDir tmp;
    for (int i = 0; i < 50; ++i) tmp.file("r/f" + std::to_string(i), 1);
    // Should the scan's thread win, it waits at its start until the cancel has been answered.
    struct GateSink : RecordingSink {
        // Left without a shared state, this future turns the gate off, which the second scan below
        // relies on.
        std::shared_future<void> cancelled;
        void emit(std::string_view name, const Json& payload) override {
            RecordingSink::emit(name, payload);
            // Waiting on a future without a shared state is undefined, hence the check for valid.
            // The event is recorded before the wait, so the sink holds it even while the scan
            // stands still.
            if (name == "scan-started" && cancelled.valid()) cancelled.wait();
        }
    };
    HandlerFixture f;
    GateSink gate;
    // The fixture's own handler is bound to the plain sink, so the test builds a second
    // environment and handler around the gate while sharing the state, trash, registry and pool.
    CommandEnv env{f.state, gate, f.trash, nullptr};
    CommandHandler handler{f.registry, env, f.pool};
    register_core_commands(f.registry);
    std::promise<void> cancel_answered;
    gate.cancelled = cancel_answered.get_future().share();

    std::promise<CommandResult> scanned;
    // The order of these two calls is what makes the cancel the later request. If the scan starts
    // first, it stops in emit until the cancel is answered and then has to notice it. If the
    // cancel starts first, the scan already requested must still end as cancelled.
    handler.handle("start_scan", Json{{"path", tmp / "r"}}, [&](CommandResult r) { scanned.set_value(std::move(r)); });
    handler.handle("cancel_scan", nullptr, [&](const CommandResult&) { cancel_answered.set_value(); });
    CommandResult r = scanned.get_future().get();
    ASSERT_TRUE(r.has_value()) << r.error();
    // A cancelled scan is a success with a null tree, not an error.
    EXPECT_EQ(r.value().dump(), R"({"tree":null,"blocked_time_ms":0})");
    // The pool must be idle before the state is read without its lock and before gate.cancelled is
    // replaced, as a scan thread may still be using either.
    f.pool.wait_idle();
    EXPECT_FALSE(f.state.tree);

    // With the gate off, the second scan does not wait for a cancel that nobody sends.
    gate.cancelled = {};
    std::promise<CommandResult> again;
    // The earlier cancel must not stick to later requests, so this scan has to count all 50 files.
    handler.handle("start_scan", Json{{"path", tmp / "r"}},
                   [&](CommandResult res) { again.set_value(std::move(res)); });
    CommandResult next = again.get_future().get();
    ASSERT_TRUE(next.has_value()) << next.error();
    EXPECT_EQ(next.value()["tree"]["file_count"], 50);
    f.pool.wait_idle();
}

// A null defaultPath passes the argument check, so the error comes from the command itself. The
// fixture's environment has nullptr as its last member and offers no window.
TEST(CommandHandler, SelectDirectoryNeedsAWindow) {
    HandlerFixture f;
    register_core_commands(f.registry);
    std::promise<CommandResult> p;
    f.handler.handle("select_directory", Json{{"defaultPath", nullptr}},
                     [&](CommandResult r) { p.set_value(std::move(r)); });
    auto r = p.get_future().get();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Command select_directory needs the application window and is not available here");
    EXPECT_EQ(r.code(), ErrorCode::Unavailable);
}

// The UI's table of messages is keyed by the code names it knows; a code it lacks would reach the user
// as raw text, a name it has that the back end dropped would never be used.
TEST(ErrorCodes, TheUiKnowsExactlyTheBackEndsCodes) {
    // KELVARA_UI_CORE_DIR has to be defined by the build as a string literal, since the test reads
    // the source of the UI and not a built copy.
    std::ifstream in(std::string(KELVARA_UI_CORE_DIR) + "/errorCodes.ts");
    ASSERT_TRUE(in) << "ui/core/errorCodes.ts";
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto begin = text.find("ERROR_CODES = [");
    const auto end = text.find("] as const", begin);
    // One check covers both markers: if the first is not found, begin is npos, and a search from
    // npos finds nothing either.
    ASSERT_NE(end, std::string::npos);
    std::vector<std::string> ui;
    // q stands on an opening quote, and close on the quote that ends the name. Setting q to close
    // makes the next search start behind it, so 'A', 'B' gives A and B and not the comma between
    // them. An apostrophe in a comment inside the list would upset this pairing.
    for (auto q = text.find('\'', begin); q < end; q = text.find('\'', q + 1)) {
        const auto close = text.find('\'', q + 1);
        ui.push_back(text.substr(q + 1, close - q - 1));
        q = close;
    }
    const std::vector<std::string> ours(kErrorCodeNames.begin(), kErrorCodeNames.end());
    // Vectors are compared, so the order of the names has to match too.
    EXPECT_EQ(ui, ours);
    // A set drops repeats, so a smaller size means that a name occurs twice.
    EXPECT_EQ(std::set<std::string>(ours.begin(), ours.end()).size(), ours.size()) << "names are unique";
}

// ---- trash ----------------------------------------------------------------------------------------

// Moves files into a folder of its own; refuses the paths it is told to.
class FakeTrash : public TrashService {
public:
    explicit FakeTrash(std::string bin) : bin_(std::move(bin)) {}
    // The two sets match the exact text handed to the service. refuse_check fails the check made
    // ahead of a move, while fail_move lets the check pass and fails the move itself.
    std::set<std::string> refuse_check, fail_move;
    std::vector<std::string> moved;

    std::optional<std::string> check(const std::string& path) override {
        if (refuse_check.count(path)) return "The Trash is not available for " + path;
        return std::nullopt;
    }
    std::optional<std::string> trash(const std::string& path) override {
        if (fail_move.count(path)) return "Error trashing file: Device or resource busy";
        // Only the last component of the path is kept, so two items of the same name meet in the
        // bin. This overload of rename throws on failure, for instance when a folder would replace
        // one that is not empty.
        std::filesystem::rename(path, std::filesystem::path(bin_) / std::filesystem::path(path).filename());
        // Recorded after the rename, so the list holds what really moved, in the order of the
        // moves.
        moved.push_back(path);
        return std::nullopt;
    }

private:
    std::string bin_;
};

struct TrashFixture : ::testing::Test {
    TempDir tmp;
    ScanResultState state;
    RecordingSink sink;
    std::string root, a, b, c;
    std::unique_ptr<FakeTrash> trash;

    void SetUp() override {
        root = tmp.dir("root");
        a = tmp.file("root/sub/a.bin", 1000);
        b = tmp.file("root/sub/b.bin", 200);
        c = tmp.file("root/c.bin", 30);
        // The bin lies beside root and not in it, so a moved file leaves the scanned folder.
        trash = std::make_unique<FakeTrash>(tmp.dir("bin"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a state
        // without a tree.
        ASSERT_TRUE(start_scan(state, sink, root).has_value());
    }
    // Gives the children as "name:size" in the order of the reply, so one comparison covers names,
    // sizes and sorting. An error becomes a single entry in angle brackets, which lets a test
    // expect a missing folder in the same way.
    std::vector<std::string> names_in(const std::string& dir) {
        auto r = get_directory_children(state, dir);
        if (!r.has_value()) return {"<" + r.error() + ">"};
        std::vector<std::string> out;
        for (const auto& n : r.value())
            out.push_back(n["name"].get<std::string>() + ":" + std::to_string(n["size"].get<long>()));
        return out;
    }
};

TEST_F(TrashFixture, MovesEveryPathAndShrinksEveryAncestor) {
    std::ostringstream debug;
    // ghost does not exist on disk. Beside a path that does exist it is skipped without making the
    // request fail. The false says that the app is not sandboxed.
    auto r = trash_items(state, *trash, {a, tmp / "root/ghost"}, false, debug);
    ASSERT_TRUE(r.has_value()) << r.error();
    // Null means that nothing is left to report; a move that stops halfway answers with an object
    // instead.
    EXPECT_EQ(r.value(), Json(nullptr));
    EXPECT_EQ(trash->moved, std::vector<std::string>{a});
    // Both levels have to change: sub drops from 1200 to 200 in the root's list, and a.bin goes
    // from sub's own list.
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"sub:200", "c.bin:30"}));
    EXPECT_EQ(names_in(tmp / "root/sub"), (std::vector<std::string>{"b.bin:200"}));
    const std::string log = debug.str();
    EXPECT_NE(log.find("DEBUG: trash_items called with paths: [\"" + a + "\", \"" + (tmp / "root/ghost") + "\"]\n"),
              std::string::npos);
    EXPECT_NE(log.find("DEBUG: path exists: \"" + a + "\"\n"), std::string::npos);
    EXPECT_NE(log.find("DEBUG: path DOES NOT exist: \"" + (tmp / "root/ghost") + "\"\n"), std::string::npos);
    EXPECT_NE(log.find("DEBUG: trashing paths: [\"" + a + "\"]\n"), std::string::npos);
}

TEST_F(TrashFixture, OnlyMissingPathsMoveNothingButLeaveTheTree) {
    // Deleted behind the app's back: the tree catches up with the disk.
    std::filesystem::remove(c);
    std::ostringstream debug;
    ASSERT_TRUE(trash_items(state, *trash, {c}, false, debug).has_value());
    EXPECT_TRUE(trash->moved.empty());
    EXPECT_NE(debug.str().find("DEBUG: no paths to trash\n"), std::string::npos);
    // c.bin is dropped from the tree although the Trash was not asked to move anything.
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"sub:1200"}));
}

TEST_F(TrashFixture, APathThatCannotGoRefusesTheWholeRequestBeforeAnythingMoves) {
    // The refused path is the second in the request. If each item were checked just before its own
    // move, a.bin would already be gone when c.bin is refused.
    trash->refuse_check = {c};
    std::ostringstream debug;
    auto r = trash_items(state, *trash, {a, c}, false, debug);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Failed to move to Trash: The Trash is not available for " + c);
    EXPECT_TRUE(trash->moved.empty());
    EXPECT_TRUE(std::filesystem::exists(a));
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"sub:1200", "c.bin:30"}));
}

TEST_F(TrashFixture, AFailureMidwayStopsAndNamesExactlyWhatMoved) {
    // The failing item sits in the middle, so the test sees one that moved before it and one after
    // it that must not be tried.
    trash->fail_move = {b};
    std::ostringstream debug;
    auto r = trash_items(state, *trash, {a, b, c}, false, debug);
    ASSERT_TRUE(r.has_value()) << "some items did move: the reply must say which";
    EXPECT_EQ(r.value(), (Json{{"moved", Json::array({a})},
                               {"error", "Failed to move to Trash: Error trashing file: Device or resource busy"}}));
    EXPECT_EQ(trash->moved, std::vector<std::string>{a}) << "nothing after the failure is attempted";
    EXPECT_TRUE(std::filesystem::exists(b));
    EXPECT_TRUE(std::filesystem::exists(c));
    // a left the disk and the tree; b and c are still in both.
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"sub:200", "c.bin:30"}));
    EXPECT_EQ(names_in(tmp / "root/sub"), (std::vector<std::string>{"b.bin:200"}));
}

TEST_F(TrashFixture, AFailureBeforeAnythingMovedIsAnError) {
    // The first item fails, so there is no partial result to tell and the reply is a plain error,
    // unlike in the test above.
    trash->fail_move = {a};
    std::ostringstream debug;
    auto r = trash_items(state, *trash, {a, c}, false, debug);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Failed to move to Trash: Error trashing file: Device or resource busy");
    EXPECT_TRUE(trash->moved.empty());
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"sub:1200", "c.bin:30"}));
}

TEST_F(TrashFixture, NamesThatAreNotUtf8MoveByTheirRealBytesOrFail) {
    const std::string odd = tmp.file("root/odd\xff.bin", 7);  // shows as "odd\uFFFD.bin"
    tmp.file("root/twin/x\xfe", 1);                           // "x\xfe" and "x\xff" both show as "x\uFFFD"
    tmp.file("root/twin/x\xff", 2);
    // The files above were made after SetUp had scanned, so the tree has to be read again to know
    // them.
    ASSERT_TRUE(start_scan(state, sink, root).has_value());
    // The three bytes EF BF BD are U+FFFD in UTF-8. This is the text the UI shows and sends back,
    // while the file on disk has the single byte FF in that place.
    const std::string odd_text = root + "/odd\xEF\xBF\xBD.bin";
    std::ostringstream debug;

    auto r = trash_items(state, *trash, {odd_text}, false, debug);
    ASSERT_TRUE(r.has_value()) << r.error();
    // The Trash must be given the name with its real bytes, not the shown text.
    EXPECT_EQ(trash->moved, std::vector<std::string>{odd});
    EXPECT_FALSE(std::filesystem::exists(odd));
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"sub:1200", "c.bin:30", "twin:3"}));

    // c.bin alone could be moved, but the second path fits two files. The whole request is
    // refused, so c.bin stays as well.
    auto twin = trash_items(state, *trash, {c, root + "/twin/x\xEF\xBF\xBD"}, false, debug);
    ASSERT_FALSE(twin.has_value()) << "never success without the move";
    EXPECT_TRUE(twin.error().starts_with("Failed to move to Trash: ")) << twin.error();
    EXPECT_TRUE(std::filesystem::exists(c)) << "refused before anything moved";
    // Both twins are listed under the same shown name, and only their sizes tell them apart.
    EXPECT_EQ(names_in(root + "/twin"), (std::vector<std::string>{"x\xEF\xBF\xBD:2", "x\xEF\xBF\xBD:1"}));

    // A name really spelt with U+FFFD beside bytes that read the same: the text names neither for sure.
    const std::string spelt = tmp.file("root/pair/y\xEF\xBF\xBD", 4);
    const std::string bytes = tmp.file("root/pair/y\xfe", 5);
    trash->moved.clear();
    // There has been no scan since the pair was made, so the refusal cannot depend on finding the
    // two files in the tree.
    auto pair = trash_items(state, *trash, {spelt}, false, debug);
    ASSERT_FALSE(pair.has_value()) << "the request could mean either file";
    EXPECT_TRUE(trash->moved.empty());
    EXPECT_TRUE(std::filesystem::exists(spelt));
    EXPECT_TRUE(std::filesystem::exists(bytes));
}

TEST_F(TrashFixture, APathRepeatedOrInsideAMovedFolderIsNotAFailure) {
    std::ostringstream debug;
    // sub goes first and takes a.bin with it, so the second and third paths no longer exist when
    // their turn comes. They are passed over, and c.bin still moves.
    auto r = trash_items(state, *trash, {tmp / "root/sub", a, tmp / "root/sub", c}, false, debug);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(trash->moved, (std::vector<std::string>{tmp / "root/sub", c}));
    EXPECT_EQ(names_in(root), std::vector<std::string>{});
}

TEST_F(TrashFixture, AnotherSpellingOfAPathMovesAndDropsTheItemItNames) {
    // The Trash resolves ".", ".." and doubled or trailing slashes by the text alone; the tree has to lose
    // the very item that moved, and a second spelling of a moved item is no failure.
    struct Case {
        // paths is the request as spelt, moved the plain paths the Trash must receive, and the
        // last two the expected lists of root and of sub.
        std::vector<std::string> paths;
        std::vector<std::string> moved, root_after, sub_after;
    };
    const std::string sub = tmp / "root/sub";
    const std::vector<Case> cases = {
        {{root + "/sub/../c.bin"}, {c}, {"sub:1200"}, {"a.bin:1000", "b.bin:200"}},
        {{root + "//sub//b.bin"}, {b}, {"sub:1000", "c.bin:30"}, {"a.bin:1000"}},
        {{"/" + root + "/c.bin"}, {c}, {"sub:1200"}, {"a.bin:1000", "b.bin:200"}},
        {{root + "/sub/."}, {sub}, {"c.bin:30"}, {"<Directory not found or scan not initialized>"}},
        {{root + "/sub/", root + "/sub", a}, {sub}, {"c.bin:30"}, {"<Directory not found or scan not initialized>"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.paths.front());
        // Each round puts back what the one before moved away and scans again, so all cases start
        // from the same tree.
        tmp.file("root/sub/a.bin", 1000);
        tmp.file("root/sub/b.bin", 200);
        tmp.file("root/c.bin", 30);
        ASSERT_TRUE(start_scan(state, sink, root).has_value());
        trash->moved.clear();
        std::ostringstream debug;
        auto r = trash_items(state, *trash, k.paths, false, debug);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(r.value(), Json(nullptr));
        // The Trash gets the cleaned path: root/sub/../c.bin arrives as root/c.bin, and root/sub/.
        // as root/sub.
        EXPECT_EQ(trash->moved, k.moved);
        EXPECT_EQ(names_in(root), k.root_after);
        EXPECT_EQ(names_in(sub), k.sub_after);
        // The last two cases both move sub, and the second rename would fail on a folder of that
        // name that still has files in it.
        std::filesystem::remove_all(tmp / "bin");
        std::filesystem::create_directories(tmp / "bin");
    }
}

TEST_F(TrashFixture, AnEmptyPathNamesNothingNotEvenTheWorkingFolder) {
    const auto cwd = std::filesystem::current_path();
    // Joined to the working folder, an empty path would name root/sub. Working there makes such a
    // mistake show up as a moved folder.
    std::filesystem::current_path(tmp / "root/sub");
    std::ostringstream debug;
    auto r = trash_items(state, *trash, {""}, false, debug);
    // The old working folder is restored before the first assertion, as a failed ASSERT returns at
    // once and would leave later tests in the wrong place.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(trash->moved.empty());
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"sub:1200", "c.bin:30"}));
}

TEST_F(TrashFixture, MovingTheScannedFolderOrOneAboveItLeavesNoTree) {
    // The scan covers root/sub, so the three rounds move the scanned folder itself, its parent,
    // and the parent spelt with a trailing slash.
    for (const std::string& moved : {tmp / "root/sub", tmp / "root", tmp / "root/"}) {
        SCOPED_TRACE(moved);
        tmp.file("root/sub/a.bin", 1000);
        ASSERT_TRUE(start_scan(state, sink, tmp / "root/sub").has_value());
        std::ostringstream debug;
        auto r = trash_items(state, *trash, {moved}, false, debug);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_FALSE(std::filesystem::exists(tmp / "root/sub"));
        EXPECT_EQ(names_in(tmp / "root/sub"),
                  std::vector<std::string>{"<Directory not found or scan not initialized>"});
        // The second and third rounds both move a folder called root, so the bin must be empty
        // again in between.
        std::filesystem::remove_all(tmp / "bin");
        std::filesystem::create_directories(tmp / "bin");
    }
}

TEST_F(TrashFixture, TheSandboxRuleRefusesProtectedPathsAndOnlyUnderTheSandbox) {
    std::ostringstream debug;
    // The true switches the sandbox rule on. One protected path refuses the request as a whole,
    // including a.bin, which could have moved.
    auto r = trash_items(state, *trash, {a, "/Users/Shared/x"}, true, debug);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Failed to move to Trash: Permission denied");
    EXPECT_TRUE(trash->moved.empty());
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"sub:1200", "c.bin:30"}));
    // Spelt to dodge the rule, a path still names what the Trash would move.
    for (const char* dodge : {"/Users/me/../Shared/x", "/home/me/../../Library/x", "//var/x"}) {
        // The rule has to look at the resolved path: these become /Users/Shared/x, /Library/x and
        // /var/x.
        auto r2 = trash_items(state, *trash, {dodge}, true, debug);
        ASSERT_FALSE(r2.has_value()) << dodge;
        EXPECT_EQ(r2.error(), "Failed to move to Trash: Permission denied");
    }
    EXPECT_TRUE(trash->moved.empty());
    // Not sandboxed: the same request only skips the missing path.
    EXPECT_TRUE(trash_items(state, *trash, {a, "/Users/Shared/x"}, false, debug).has_value());
    EXPECT_EQ(trash->moved, std::vector<std::string>{a});
}

// A folder beyond the cap of 500 entries keeps counting the ones it does not list: after a move to the
// Trash it counts exactly what it counted before, less what moved, as the UI is sent it.
TEST(TrashRecount, AFolderBeyondTheCapLosesExactlyWhatMoved) {
    TempDir tmp;
    for (int i = 0; i < 1200; ++i) tmp.file("root/many/f" + std::to_string(i), 10 + i % 7);
    // big.bin and keep are far larger than the 1200 small files of 10 to 16 bytes, so both come
    // first in a list sorted by size, well within the cap.
    const std::string big = tmp.file("root/many/big.bin", 50'000);
    for (int i = 0; i < 3; ++i) tmp.file("root/many/keep/k" + std::to_string(i), 40'000);
    const std::string keep = tmp / "root/many/keep";
    ScanResultState state;
    RecordingSink sink;
    auto scanned = start_scan(state, sink, tmp / "root");
    ASSERT_TRUE(scanned.has_value()) << scanned.error();
    FakeTrash trash(tmp.dir("bin"));
    // many is the only entry of root, hence index 0. The lambda uses EXPECT because ASSERT returns
    // without a value and does not compile in a function that has one.
    auto counts = [&] {
        auto kids = get_directory_children(state, tmp / "root");
        EXPECT_TRUE(kids.has_value());
        const Json& many = kids.value()[0];
        EXPECT_EQ(many["name"], "many");
        return std::pair{many["file_count"].get<int>(), many["dir_count"].get<int>()};
    };
    // 1200 small files, big.bin and the three in keep make 1204; keep is the one folder.
    EXPECT_EQ(counts(), std::pair(1204, 1));
    EXPECT_EQ(scanned.value()["tree"]["file_count"], 1204);

    std::ostringstream debug;
    struct Step {
        std::string path;
        std::pair<int, int> after;  // files, folders
    } steps[] = {{big, {1203, 1}}, {keep, {1200, 0}}};
    // The steps build on each other. Moving big.bin takes one file, 1204 to 1203, and moving keep
    // takes three files and the folder, leaving 1200 and 0.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.path);
        auto r = trash_items(state, trash, {s.path}, false, debug);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(counts(), s.after);
        // The lock covers the direct reads of the tree and ends with the round, before the next
        // trash_items.
        std::lock_guard lock(state.tree_mutex);
        EXPECT_EQ(state.tree->data->file_count, static_cast<std::uint32_t>(s.after.first));
        // Seen from root there is one folder more than inside many, namely many itself. The file
        // counts are equal, as root has no files of its own.
        EXPECT_EQ(state.tree->data->dir_count, static_cast<std::uint32_t>(s.after.second + 1));
    }
}

// At 60 s the reload of second 0 drops out, which leaves those of seconds 1 and 2 and room for one
// more; the next call at the same moment is refused. The refusals at 3 s and 59 s must not count,
// or the budget would still be used up at 60 s.
TEST(ReloadBudget, AFewReloadsThenAnErrorUntilTheWindowHasPassed) {
    using namespace std::chrono_literals;
    ReloadBudget budget(3, 60s);
    // The time is passed in, so the test covers a minute without sleeping.
    const ReloadBudget::Clock::time_point t0{};
    EXPECT_TRUE(budget.allow_reload(t0));
    EXPECT_TRUE(budget.allow_reload(t0 + 1s));
    EXPECT_TRUE(budget.allow_reload(t0 + 2s));
    EXPECT_FALSE(budget.allow_reload(t0 + 3s)) << "a page that keeps crashing is not reloaded in a loop";
    EXPECT_FALSE(budget.allow_reload(t0 + 59s));
    EXPECT_TRUE(budget.allow_reload(t0 + 60s)) << "the first crash is a minute old";
    EXPECT_FALSE(budget.allow_reload(t0 + 60s));
}

TEST(TrashRules, ProtectedPathsAndReadableFolders) {
    // The comparison ignores case, and the prefixes stop at no path separator. The CloudStorage
    // and Mobile Documents folders are recognised inside a home folder, where no prefix would
    // match.
    const std::vector<std::pair<std::string, bool>> trash_cases = {
        {"/Library/Caches/x", true},
        {"/library", true},
        {"/variable/x", true},  // a plain text prefix: "/var" covers it
        {"/USERS/SHARED/a", true},
        {"/Users/me/Library/CloudStorage/x", true},
        {"/Users/me/Library/Mobile Documents/y", true},
        {"/Users/me/Documents/a.txt", false},
        {"/home/me/tmp/a", false},
        {"/us", false},  // shorter than 4: only the contained texts count
        {"/Users/me/library/cloudstorage", true},
    };
    for (const auto& [path, protected_] : trash_cases) EXPECT_EQ(is_protected_from_trash(path), protected_) << path;

    // These are text rules, so the folders need not exist on the machine that runs the test.
    const std::vector<std::pair<std::string, bool>> read_cases = {
        {"/Users/me/Library/Containers/app/Data", true},
        {"/private/tmp/x", true},
        {"/var/folders/ab/", true},
        {"/Users/me", false},
        {"/tmp", false},
    };
    for (const auto& [path, allowed] : read_cases) EXPECT_EQ(sandbox_allows_reading(path), allowed) << path;
}

TEST(TrashRules, DebugNotationEscapesLikeTheDiagnosticsExpect) {
    EXPECT_EQ(debug_list({}), "[]");
    // Quotes, backslashes, newline and tab get their short escapes, and byte 01, which has none
    // here, is written as its hexadecimal code in braces.
    EXPECT_EQ(debug_list({"a\"b", "c\\d\n\t\x01"}), R"(["a\"b", "c\\d\n\t\u{1}"])");
}

// ---- environment ----------------------------------------------------------------------------------

TEST(Environment, SandboxedWhenTheContainerVariableIsSetEvenEmpty) {
    {
        ScopedEnv e("APP_SANDBOX_CONTAINER_ID", nullptr);
        EXPECT_FALSE(is_sandboxed());
    }
    {
        // Set but empty still counts as sandboxed, so the code has to ask whether the variable
        // exists and not whether it has text.
        ScopedEnv e("APP_SANDBOX_CONTAINER_ID", "");
        EXPECT_TRUE(is_sandboxed());
    }
    {
        ScopedEnv e("APP_SANDBOX_CONTAINER_ID", "app.kelvara");
        EXPECT_TRUE(is_sandboxed());
    }
    {
        // These two bytes are not valid UTF-8, and such a value is treated as if the variable were
        // not set.
        ScopedEnv e("APP_SANDBOX_CONTAINER_ID", "\xff\xfe");
        EXPECT_FALSE(is_sandboxed()) << "not valid text";
    }
}

TEST(Environment, SandboxedInsideFlatpak) {
    TempDir tmp;
    // The variable is removed so that only the file can decide the answer.
    ScopedEnv e("APP_SANDBOX_CONTAINER_ID", nullptr);
    EXPECT_FALSE(is_sandboxed(tmp.path() / ".flatpak-info"));
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the next check.
    std::ofstream(tmp.path() / ".flatpak-info") << "[Application]\nname=app.kelvara\n";
    EXPECT_TRUE(is_sandboxed(tmp.path() / ".flatpak-info"));
}

TEST(Environment, FlatpakReadsWhatItsPermissionsGrant) {
    // Stands in for the lookup of the user's special folders. Music answers with the home folder
    // itself, and a grant for xdg-music must then not open the whole home; an unknown name gives
    // an empty string.
    const auto special = [](std::string_view name) -> std::string {
        if (name == "download") return "/home/me/Downloads";
        if (name == "music") return "/home/me";  // unset: the home itself
        return "";
    };
    const auto places = [&](const std::string& filesystems) {
        FlatpakPlaces p;
        // Only the filesystems key under [Context] may count. The one under [Instance] says host
        // in every case, so a reader that ignored the sections would allow everything. An empty
        // argument leaves the key out of [Context] altogether.
        p.info = "[Application]\nname=app.kelvara.Kelvara\n\n[Context]\nshared=ipc;\n" +
                 (filesystems.empty() ? std::string() : "filesystems=" + filesystems + "\n") +
                 "\n[Instance]\nfilesystems=host;\n";
        p.home = "/home/me";
        p.runtime_dir = "/run/user/1000";
        p.app_id = "app.kelvara.Kelvara";
        p.special_dir = special;
        return p;
    };
    // Several rows come in pairs to show that a grant ends at a path component: home covers
    // /home/me/src but not /home/meg, and /srv/data does not cover /srv/database. Paths are
    // resolved first, so /home/me/../other is outside home, and a relative path is refused.
    const struct {
        std::string filesystems, path;
        bool readable;
    } cases[] = {
        {"", "/home/me", false},
        {"", "/run/user/1000/doc/ab12/Photos", true},  // the document portal: what the folder picker hands back
        {"", "/run/user/1000/docs", false},
        {"", "/home/me/.var/app/app.kelvara.Kelvara/cache", true},
        {"", "/home/me/Library/Containers/x/", false},  // no macOS container rule inside Flatpak
        {"home;", "/home/me", true},
        {"home", "/home/me/Music/a", true},
        {"home:ro;", "/home/me/src", true},
        {"home;", "/home/meg", false},
        {"home;", "/home/me/../other", false},
        {"home;", "/", false},
        {"!home;", "/home/me", false},
        {"host;", "/", true},
        {"host;", "/media/disk", true},
        {"host-os;host-etc;", "/usr/share", false},
        {"xdg-download;", "/home/me/Downloads/x.iso", true},
        {"xdg-download;", "/home/me", false},
        {"xdg-music;", "/home/me", false},
        {"xdg-download/Films:ro;", "/home/me/Downloads/Films", true},
        {"xdg-download/Films:ro;", "/home/me/Downloads/Other", false},
        {"~/Projects;", "/home/me/Projects/kelvara", true},
        {"/srv/data:rw;", "/srv/data/x", true},
        {"/srv/data:rw;", "/srv/database", false},
        {"home;", "relative/path", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flatpak_allows_reading(c.path, places(c.filesystems)), c.readable) << c.filesystems << " " << c.path;
    }
}

TEST(Environment, SentryEnvironmentFromTheStoreReceipt) {
    TempDir tmp;
    // The receipt is looked up from the program's place in the bundle: from Contents/MacOS/kelvara
    // to Contents/_MASReceipt/receipt.
    const std::string exe = tmp.file("Kelvara.app/Contents/MacOS/kelvara");
    EXPECT_EQ(get_sentry_environment(exe), "production") << "no receipt";
    tmp.dir("Kelvara.app/Contents/_MASReceipt");
    const std::string receipt = tmp / "Kelvara.app/Contents/_MASReceipt/receipt";
    std::ofstream(receipt, std::ios::binary) << "binary\xff\x01 junk";
    EXPECT_EQ(get_sentry_environment(exe), "production");
    // Opening the file again empties it first. The marker has to be found among bytes that are not
    // valid text, so the receipt cannot be read as UTF-8.
    std::ofstream(receipt, std::ios::binary) << "\x30\x82\xff...ProductionSandbox...";
    EXPECT_EQ(get_sentry_environment(exe), "beta");
    EXPECT_EQ(get_sentry_environment(), "production") << "the test binary has no receipt";
}

TEST(Environment, HomeFolderComesFromTheUserDatabaseBeforeHome) {
    // HOME points to a folder that the user database will not name, so getting it back would mean
    // that the variable was asked first.
    ScopedEnv e("HOME", "/nowhere/else");
    auto r = get_home_dir();
    ASSERT_TRUE(r.has_value());
    EXPECT_NE(r.value().get<std::string>(), "/nowhere/else");
}

TEST(Environment, ReadPermissionOfFolders) {
    TempDir tmp;
    EXPECT_TRUE(check_directory_read_permission(tmp.str(), false));
    EXPECT_FALSE(check_directory_read_permission(tmp / "missing", false));
    // A path that exists but is a file is refused too.
    EXPECT_FALSE(check_directory_read_permission(tmp.file("f"), false));
    // The root folder can normally be read, so it is the sandbox rule and not the disk that says
    // no here.
    EXPECT_FALSE(check_directory_read_permission("/", true)) << "outside the sandbox's readable places";
}

// ---- page scripts ---------------------------------------------------------------------------------

TEST(PageScript, EventPayloadsCannotBreakOutOfTheScript) {
    // The text joins what could end a string literal, a script element or a line of JavaScript: a
    // quote, a closing tag, U+2028 and U+2029, a newline and a backslash. Two invalid bytes and a
    // plain accented letter follow.
    const std::string nasty =
        "a\"b</script><script>alert(1)</script>\u2028\u2029\n\\"
        "\xff\xfe"
        "é";
    Json payload = {{"current_path", nasty}};
    const std::string script = event_script("scan-progress", payload);
    // The loop variable is unsigned because plain char may be signed; a byte such as E9 would then
    // be negative and pass the test for less than 0x80.
    for (unsigned char c : script) {
        EXPECT_LT(c, 0x80) << "only ASCII in the script";
        EXPECT_NE(c, '\n');
    }
    // An HTML parser ends a script element at its closing tag even inside a string literal, so the
    // pair of characters must not appear at all.
    EXPECT_EQ(script.find("</"), std::string::npos);
    // The embedded literal reads back as the same data, invalid bytes replaced.
    const std::string prefix = "window.dispatchEvent(new CustomEvent(\"kelvara:event\", {detail: ";
    const std::string suffix = "}));";
    // rfind with position 0 can only match at the start, so this checks that the script begins
    // with the prefix.
    ASSERT_EQ(script.rfind(prefix, 0), 0u);
    ASSERT_TRUE(script.ends_with(suffix));
    // Cutting off prefix and suffix leaves the detail object, which must be valid JSON on its own.
    // Each of the two invalid bytes comes back as one U+FFFD.
    const Json detail = Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - suffix.size()));
    EXPECT_EQ(detail["event"], "scan-progress");
    EXPECT_EQ(detail["payload"]["current_path"],
              "a\"b</script><script>alert(1)</script>\u2028\u2029\n\\\uFFFD\uFFFD\u00e9");
    EXPECT_EQ(
        event_script("scan-started", nullptr),
        R"(window.dispatchEvent(new CustomEvent("kelvara:event", {detail: {"event":"scan-started","payload":null}}));)");
}

TEST(PageScript, OnlyTheAppsOwnPagesAreServedAndShown) {
    struct Case {
        const char* uri;
        bool app;                         // may be shown in the view
        std::optional<std::string> file;  // what the scheme serves
    };
    // The two answers are separate: a URI can belong to the app and still serve no file. Query and
    // fragment are cut off and percent codes decoded before the path is judged, so %2e%2e is
    // refused like a plain "..", as are a broken code and an encoded NUL. The host must match as a
    // whole, which keeps out apple and app.evil.example.
    const std::vector<Case> cases = {
        {"kelvara://app/", true, "index.html"},
        {"kelvara://app", true, "index.html"},
        {"kelvara://app/index.html?x=1#top", true, "index.html"},
        {"kelvara://app/assets/index-3f.js", true, "assets/index-3f.js"},
        {"kelvara://app/a%20b.svg", true, "a b.svg"},
        {"kelvara://app/../etc/passwd", true, std::nullopt},
        {"kelvara://app/%2e%2e/x", true, std::nullopt},
        {"kelvara://app/bad%zz", true, std::nullopt},
        {"kelvara://app/a%00b", true, std::nullopt},
        {"kelvara://apple/index.html", false, std::nullopt},
        {"kelvara://app.evil.example/", false, std::nullopt},
        {"https://app/index.html", false, std::nullopt},
        {"about:blank", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_app_uri(c.uri), c.app) << c.uri;
        EXPECT_EQ(asset_path_of(c.uri), c.file) << c.uri;
    }
}

TEST(EmbeddedUi, EveryFileDecompressesToItsOriginalSize) {
    auto table = ui_assets();
    // Asserted up front because the lookup after the loop dereferences the same result.
    ASSERT_NE(find_asset(table, "index.html"), nullptr);
    for (const auto& asset : table) {
        SCOPED_TRACE(std::string(asset.path));
        auto body = decompress(asset);
        ASSERT_TRUE(body.has_value());
        EXPECT_EQ(body->size(), asset.original_size);
        EXPECT_NE(asset.content_type, "application/octet-stream") << "every UI file needs a real type";
    }
    // The loop has already asserted that every asset in the table decompresses, index.html among
    // them, so the result is used without another check.
    auto index = decompress(*find_asset(table, "index.html"));
    EXPECT_NE(index->find("<title>Kelvara</title>"), std::string::npos);
}

// ---- task pool ------------------------------------------------------------------------------------

TEST(TaskPool, ABlockedTaskDoesNotHoldUpTheNext) {
    TaskPool pool(4);
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::promise<void> second_ran;
    // This task occupies one of the four threads until the gate opens, so the second can only run
    // in time on another thread.
    pool.submit([gate] { gate.wait(); });
    pool.submit([&] { second_ran.set_value(); });
    EXPECT_EQ(second_ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    release.set_value();
    // The second task refers to the local promise, so the test waits for the pool to finish before
    // that promise is destroyed.
    pool.wait_idle();
}

TEST(DesktopLook, OnlyTheHighContrastThemesAskForContrast) {
    // A variant after a colon is allowed, as in HighContrast:dark.
    for (const char* theme : {"HighContrast", "HighContrastInverse", "HighContrast:dark"}) {
        EXPECT_TRUE(is_high_contrast_theme(theme)) << theme;
    }
    // The name must match as a whole and in its exact case, so neither a longer name that starts
    // with HighContrast nor one that ends with it is accepted.
    for (const char* theme : {"", "Adwaita", "Adwaita:dark", "highcontrast", "HighContrastish", "MyHighContrast"}) {
        EXPECT_FALSE(is_high_contrast_theme(theme)) << theme;
    }
}

}  // namespace
}  // namespace kelvara::host
