// tvk: the command-line tool over the engine. Exit status 0 on success, 1 when the operation
// failed (the error log goes to stderr), 2 for a usage error.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "core/startup.h"
#include "platform/program_start.h"

namespace {

// Edits (insert, delete, replace, swap of neighbours) that turn a into b.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t replace = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replace});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// "tvk: unknown command 'crate'; did you mean 'create'?" (the nearest command within two
// edits), or without a suggestion; returns the usage status.
int UnknownCommand(const CLI::App& app, const std::string& given) {
  std::string nearest;
  std::size_t best = 3;
  for (const CLI::App* command : std::as_const(app).get_subcommands({})) {
    const std::size_t distance = EditDistance(given, command->get_name());
    if (distance < best) {
      best = distance;
      nearest = command->get_name();
    }
  }
  std::string text = "tvk: unknown command '" + given + "'";
  text +=
      nearest.empty() ? "; run 'tvk --help' for the commands" : "; did you mean '" + nearest + "'?";
  tovask::cli::PrintEscapedLines(std::cerr, text + "\n");
  return tovask::cli::kExitUsage;
}

}  // namespace

int main(int systemArgc, char** systemArgv) {
  using namespace tovask;
  platform::PrepareStandardStreams();
  // The arguments as UTF-8 (argv itself is in the ANSI code page on Windows); argv points
  // into arguments, which lives to the end of main.
  std::vector<std::string> arguments = platform::ProgramArguments(systemArgc, systemArgv);
  std::vector<char*> argvUtf8;
  argvUtf8.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argvUtf8.push_back(argument.data());
  argvUtf8.push_back(nullptr);
  const int argc = static_cast<int>(arguments.size());
  char** argv = argvUtf8.data();
  // First of all: a Ctrl-C, kill or closed terminal at any later moment must reach the
  // operation as an interrupt, never end the process in the middle of a write.
  cli::InstallInterruptHandler();
  AppContext context;
  StartUp(context);

  CLI::App app{"tvk: create, list, change, extract and test Tovask archives (.tvk).", "tvk"};
  app.set_version_flag("--version", std::string("tvk ") + TOVASK_VERSION);
  app.require_subcommand(1);
  app.fallthrough(false);
  app.footer(
      "Exit status: 0 success, 1 the operation failed (its numbered messages on stderr), 2 "
      "usage error.\nRun 'tvk help COMMAND' or 'tvk COMMAND --help' for the options of one "
      "command.\n");

  cli::CliState state;
  state.context = &context;
  // The subcommands, in the order of the help text.
  constexpr cli::CommandAttacher kCommands[] = {
      cli::AttachCreate, cli::AttachAdd,     cli::AttachList,    cli::AttachInfo,
      cli::AttachDelete, cli::AttachRename,  cli::AttachEncrypt, cli::AttachExtract,
      cli::AttachTest,   cli::AttachConvert,
  };
  for (const cli::CommandAttacher attach : kCommands) attach(app, state);

  // The first word names the command: "tvk help [COMMAND]" prints help, and a word that names
  // no command is told as such (the parser would only say a command is required).
  if (argc > 1 && argv[1][0] != '-') {
    const std::string word = argv[1];
    if (word == "help") {
      if (argc == 2) {
        std::cout << app.help();
        return cli::kExitOk;
      }
      const std::string topic = argv[2];
      for (const CLI::App* command : std::as_const(app).get_subcommands({})) {
        if (command->get_name() == topic) {
          std::cout << command->help("tvk");
          return cli::kExitOk;
        }
      }
      return UnknownCommand(app, topic);
    }
    const auto commands = std::as_const(app).get_subcommands({});
    if (std::none_of(commands.begin(), commands.end(),
                     [&](const CLI::App* command) { return command->get_name() == word; })) {
      return UnknownCommand(app, word);
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Parse errors echo the arguments, which may be names holding control characters.
    std::ostringstream errors;
    const int code = app.exit(e, std::cout, errors);
    cli::PrintEscapedLines(std::cerr, errors.str());
    return code == 0 ? cli::kExitOk : cli::kExitUsage;
  }
  if (!state.action) {
    std::cerr << app.help();
    return cli::kExitUsage;
  }
  try {
    return state.action();
  } catch (const std::exception& e) {
    cli::PrintEscapedLines(std::cerr, std::string("tvk: ") + e.what() + "\n");
    return cli::kExitFailed;
  }
}
