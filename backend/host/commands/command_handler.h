#pragma once
// The command table and the handler that routes a call by name. Both front ends (the web view bridge and
// `kelvara bridge --stdio`) hand every call to the same handler, so names, modes and texts are identical.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/events.h"
#include "scan/expected.h"

namespace kelvara::host {

class TaskPool;

using CommandResult = Expected<Json>;

enum class Mode { MainThread, TaskPool };

enum class ArgType {
    Text,          // a string
    OptionalText,  // a string, null, or absent (absent reads as null)
    TextList,      // an array of strings
    Boolean,
    OptionalObject,          // an object, null, or absent (absent reads as null)
    Unsigned,                // a non-negative integer
    OptionalBoolean,         // a boolean, null, or absent (absent reads as false)
    OptionalTextList,        // an array of strings, null, or absent (absent reads as empty)
    OptionalSparseTextList,  // an array of strings and nulls, null, or absent
};

struct ArgSpec {
    std::string key;
    ArgType type;
};

// The arguments of one call, already checked against the command's ArgSpecs.
class Args {
public:
    explicit Args(const Json& object, std::uint64_t arrival = 0) : j_(object), arrival_(arrival) {}
    std::string text(const std::string& key) const;
    std::optional<std::string> optional_text(const std::string& key) const;
    std::vector<std::string> text_list(const std::string& key) const;
    bool boolean(const std::string& key) const;
    bool optional_boolean(const std::string& key) const;
    std::vector<std::string> optional_text_list(const std::string& key) const;
    std::uint64_t unsigned_number(const std::string& key) const;
    // The object under `key`, or an empty object when it is null or absent.
    Json optional_object(const std::string& key) const;
    // The value under `key`, or nullptr when absent.
    const Json* find(const std::string& key) const;
    const Json& raw() const { return j_; }
    // What the command's on_arrival gave when the call arrived (0 without one).
    std::uint64_t arrival() const { return arrival_; }

private:
    const Json& j_;
    std::uint64_t arrival_;
};

// What a command may need from the shell that hosts it. The headless bridge has no window: commands that
// need one get a null pointer and answer with an error text.
class Desktop {
public:
    virtual ~Desktop() = default;
    // Shows the folder picker on the main thread and blocks the calling (pool) thread until the user is done.
    // nullopt when cancelled; an error when the chosen place has no local path.
    virtual Expected<std::optional<std::string>> select_directory(const std::optional<std::string>& start_folder) = 0;
    // The same for a saved scan's file: one to open, or (`save`) a name to write, suggested `default_name`,
    // asking before an existing file is replaced.
    virtual Expected<std::optional<std::string>> select_scan_file(bool save,
                                                                  const std::optional<std::string>& default_name) = 0;
    // Starts `executable` again with the arguments this process got and closes the app. Called on the main
    // thread; the error text when the new process could not be started.
    virtual std::optional<std::string> relaunch(const std::string& executable) = 0;
};

struct CommandEnv;  // defined by the front end that owns the state (see commands.h)

struct Command {
    std::string name;
    Mode mode;
    std::vector<ArgSpec> args;
    std::function<CommandResult(const Args&, CommandEnv&)> run;
    // Runs on the main thread as the call arrives, before a task-pool call waits for a thread; `run` reads
    // its value as Args::arrival(). For calls whose effect must follow the order they came in.
    std::function<std::uint64_t()> on_arrival = nullptr;
};

class CommandRegistry {
public:
    void add(Command command);  // a later name replaces an earlier one
    const Command* find(std::string_view name) const;
    std::vector<std::string> names() const;

private:
    std::map<std::string, Command, std::less<>> commands_;
};

// nullopt when the arguments fit the command, else the error text (naming the argument and the command).
std::optional<std::string> check_args(const Command& command, const Json& args);
std::string unknown_command_error(std::string_view name);

class CommandHandler {
public:
    // Called exactly once per call: on the main thread for main-thread commands and for errors found before
    // the command runs, on a pool thread for task-pool commands.
    using Reply = std::function<void(CommandResult)>;

    CommandHandler(const CommandRegistry& registry, CommandEnv& env, TaskPool& pool)
        : registry_(registry), env_(env), pool_(pool) {}

    // Call on the main thread. `args` null or absent counts as an empty object.
    void handle(std::string_view name, const Json& args, Reply reply);

private:
    const CommandRegistry& registry_;
    CommandEnv& env_;
    TaskPool& pool_;
};

}  // namespace kelvara::host
