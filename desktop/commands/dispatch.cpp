// The command table, the shared reading of arguments, and the three ways a command runs.
#include "desktop/commands/dispatch.hpp"

#include <array>
#include <exception>
#include <memory>
#include <utility>

#include "desktop/assist/assist.hpp"
#include "desktop/commands/inline_commands.hpp"
#include "desktop/designer/import_commands.hpp"
#include "desktop/feedback/feedback_commands.hpp"
#include "desktop/files/file_commands.hpp"
#include "desktop/settings_window.hpp"
#include "desktop/simulation/jobs.hpp"
#include "desktop/simulation/previews.hpp"
#include "desktop/updates/update_commands.hpp"
#include "engine/json/decode.hpp"
#include "engine/json/messages.hpp"

namespace hdl_vorlen_desktop {
namespace {

using hdl_engine::Error;
namespace json = hdl_engine::json;

// inline: on the main thread inside the dispatcher; task: on the task pool; job: a task
// whose work runs on the blocking pool while the task waits for it.
enum class Runs { inline_, task, job };

// optional: absent, or any value that the command reads itself.
enum class Type { text, number, object, any, optional };

// One entry of a command's argument list. argument_failure looks the key up by exact spelling and
// passes the type to type_failure.
struct Argument {
  std::string_view key;
  Type type;
};

using Handler = Answer (*)(Desktop&, const CommandCall&);
// A task that answers later, on the main thread, by itself.
using Deferred = void (*)(Desktop&, std::shared_ptr<CommandCall>);

// What a command calls: a handler that returns its answer, or a deferred function that keeps the
// call and replies itself. The constructors are implicit so that a table row can simply name a
// function, whose signature picks the member. Without the nullptr_t constructor, a nullptr row
// would be ambiguous between the two pointer types. At most one member is set.
struct Work {
  constexpr Work(std::nullptr_t) {}
  constexpr Work(Handler h) : handler(h) {}
  constexpr Work(Deferred d) : deferred(d) {}
  Handler handler = nullptr;
  Deferred deferred = nullptr;
};

// One table row. Only the first count entries of arguments are meaningful. The rest are
// zero-filled, which reads as a text argument with an empty key, so count must match the listed
// arguments. Too small a count would leave an argument unchecked, although handlers read their
// required keys without looking again.
struct Command {
  std::string_view name;
  Runs runs;
  std::array<Argument, 4> arguments;
  std::size_t count;
  Work work;  // none until the command's own area lands
};

// Shorthands for the two commonest required types; number, any and optional arguments are spelled
// out in the table.
constexpr Argument kText(std::string_view key) { return {key, Type::text}; }
constexpr Argument kObject(std::string_view key) { return {key, Type::object}; }

// The arguments stand in the order they are read.
constexpr Command kCommands[] = {
    {"engine_request", Runs::inline_, {kText("input")}, 1, commands::engine_request},
    {"save_hdl", Runs::inline_, {kText("id"), kText("text")}, 2, files::save_hdl},
    {"save_hdl_as", Runs::job, {kText("name"), kText("text")}, 2, files::save_hdl_as_job},
    {"open_hdl_files", Runs::job, {}, 0, files::open_hdl_files_job},
    {"set_color_theme", Runs::inline_, {kText("theme")}, 1, commands::set_color_theme},
    {"notify_preferences_changed", Runs::inline_, {Argument{"preferences", Type::any}}, 1,
     commands::notify_preferences_changed},
    {"open_settings_window", Runs::task, {}, 0, commands::open_settings_window},
    {"close_settings_window", Runs::task, {}, 0, commands::close_settings_window},
    {"quick_simulate", Runs::job, {kObject("request")}, 1, simulation::commands::quick_simulate},
    {"simulate_rtl", Runs::job, {kObject("request")}, 1, simulation::commands::simulate_rtl},
    {"simulate_vhdl", Runs::job, {kObject("request")}, 1, simulation::commands::simulate_vhdl},
    {"cancel_quick_simulation", Runs::inline_, {}, 0, commands::cancel_quick_simulation},
    {"run_behavior_model", Runs::job, {kObject("request")}, 1, simulation::commands::run_behavior_model},
    {"cancel_behavior_model", Runs::inline_, {}, 0, commands::cancel_behavior_model},
    {"open_designer_project", Runs::job, {}, 0, designer::open_designer_project_job},
    {"prepare_designer_import",
     Runs::task,
     {kText("library"), kText("designPath"), kText("machineUid"), Argument{"worldScale", Type::number}},
     4,
     designer::prepare_designer_import},
    {"save_designer_copy", Runs::job, {kText("name"), kText("text"), kObject("archive")}, 3,
     designer::save_designer_copy_job},
    {"capture_app_window", Runs::job, {Argument{"bounds", Type::optional}}, 1, feedback::commands::capture_app_window},
    // A report that is no object is the command's own sentence, null an empty report.
    {"feedback_queue", Runs::inline_, {Argument{"report", Type::any}}, 1, feedback::commands::feedback_queue},
    {"feedback_outbox", Runs::inline_, {}, 0, feedback::commands::feedback_outbox},
    {"feedback_send", Runs::task, {kText("id")}, 1, feedback::commands::feedback_send},
    {"update_check", Runs::task, {}, 0, updates::commands::update_check},
    {"update_download", Runs::task, {}, 0, updates::commands::update_download},
    {"update_install", Runs::inline_, {}, 0, updates::commands::update_install},
    {"update_open_applications", Runs::inline_, {}, 0, commands::update_open_applications},
    {"assist", Runs::task, {kObject("request")}, 1, ai::commands::assist},
};

// Scans the table for an exact, case-sensitive name. The pointer leads into static storage, so a
// task may keep it after the dispatcher has returned.
const Command* find_command(std::string_view name) {
  for (const auto& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

// The reason a value does not fit its declared type, in the JSON reader's words.
std::string type_failure(Type type, const json::Value& value) {
  // An empty string means that the value fits. The decoded result is thrown away here, because the
  // handler reads the value again from the call.
  json::NodeContext context;
  switch (type) {
    case Type::text: {
      std::string ignored;
      if (json::String::node(context, value, ignored)) return {};
      return context.error;
    }
    case Type::number: {
      double ignored = 0;
      if (json::F64::node(context, value, ignored)) return {};
      return context.error;
    }
    case Type::object:
      // Only the outer shape is checked; the fields inside the object are left to the command.
      if (value.is_object()) return {};
      return json::messages::invalid_type(json::messages::found(value), "a map");
    case Type::any:
    case Type::optional:
      return {};
  }
  // Reached only by a value outside the enum, since every case above returns.
  return {};
}

// The first argument that is missing or of the wrong type, as the call's rejection.
std::optional<std::string> argument_failure(const Command& command, const json::Value& args) {
  // Stops at the first failure, so table order decides which argument is reported. Keys that the
  // table does not list are ignored.
  for (std::size_t i = 0; i < command.count; ++i) {
    const Argument& argument = command.arguments[i];
    // Arguments that are not an object count as having no keys: a command with required arguments
    // then reports its first one as missing, and one without arguments still runs.
    const json::Value* value = args.is_object() ? args.find(argument.key) : nullptr;
    std::string reason;
    if (!value) {
      // Only absence is excused here. A key that is present with null goes on to type_failure,
      // which accepts null for any and optional.
      if (argument.type == Type::optional) continue;
      reason = "command " + std::string(command.name) + " missing required key " + std::string(argument.key);
    } else {
      reason = type_failure(argument.type, *value);
      if (reason.empty()) continue;
    }
    return argument_error(argument.key, command.name, reason);
  }
  return std::nullopt;
}

// Reads the arguments and runs the command; a command whose area has not landed answers so.
Answer run(Desktop& desktop, const Command& command, const CommandCall& call) {
  // This check comes first because handlers dereference their required arguments unchecked. It
  // also means that a bad argument is reported before an unavailable command.
  if (auto failure = argument_failure(command, call.args)) return Error{std::move(*failure)};
  if (!command.work.handler) return Error{"The " + std::string(command.name) + " command is not available yet."};
  // A handler's std::exception becomes an ordinary error answer, so the caller still has something
  // to reply with. The exception's own text is dropped.
  try {
    return command.work.handler(desktop, call);
  } catch (const std::exception&) {
    return Error{"The " + std::string(command.name) + " command failed unexpectedly."};
  }
}

}  // namespace

// For save_hdl without its text, argument_failure produces: invalid args `text` for command
// `save_hdl`: command save_hdl missing required key text.
std::string argument_error(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// Looks the name up before anything is moved, so that on false the caller still owns a complete
// call and can answer it.
bool dispatch_command(Desktop& desktop, CommandCall& call) {
  const Command* command = find_command(call.name);
  if (!command) return false;
  if (command->runs == Runs::inline_) {
    // Runs and replies before returning, so a slow inline handler holds up the calling thread for
    // its whole duration.
    Answer answer = run(desktop, *command, call);
    call.reply(std::move(answer));
    return true;
  }
  // From here the caller's object is spent. The task, the job and the reply closure share this one
  // call, and whichever finishes last frees it.
  auto moved = std::make_shared<CommandCall>(std::move(call));
  desktop.tasks.spawn([&desktop, command, moved] {
    if (command->work.deferred) {
      // A deferred command bypasses run, so its arguments have to be checked here, before it
      // receives the call.
      if (auto failure = argument_failure(*command, moved->args)) {
        // Replies are handed back to the main thread, as this code runs on the task pool.
        desktop.shell.invoke_on_main([moved, failure]() mutable { moved->reply(Error{std::move(*failure)}); });
        return;
      }
      command->work.deferred(desktop, moved);
      return;
    }
    // Set in advance so that a reply goes out even if waiting for the job throws and the
    // assignment below never happens.
    Answer answer = Error{"The " + std::string(command->name) + " command failed unexpectedly."};
    if (command->runs == Runs::task) {
      answer = run(desktop, *command, *moved);
    } else {
      try {
        // The argument check inside run also happens on the blocking pool. As run already turns a
        // handler's std::exception into an answer, the catch below is for failures around it, and
        // it leaves the prepared error in place.
        answer = platform::wait_for_job<Answer>(desktop.jobs, [&desktop, command, moved] {
          return run(desktop, *command, *moved);
        });
      } catch (const std::exception&) {
      }
    }
    desktop.shell.invoke_on_main([moved, answer = std::move(answer)]() mutable { moved->reply(std::move(answer)); });
  });
  return true;
}

void answer_call(Desktop& desktop, CommandCall call) {
  if (dispatch_command(desktop, call)) return;
  // Reading the name and replying is valid only because a false result leaves the call unmoved.
  call.reply(Error{"Command " + call.name + " not found"});
}

}  // namespace hdl_vorlen_desktop
