// What every tvk command shares: argument paths made absolute, the error log on stderr,
// progress on a terminal, notices and -q, Ctrl-C as an interrupt, the ways of giving a
// password, and names given on the command line that match no entry.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/progress_line.h"
#include "archive/archive_index.h"

#include "core/app_context.h"
#include "core/message_codes.h"
#include "core/operation.h"
#include "core/progress.h"
#include "core/status.h"

namespace tovask::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Filled by the parsed subcommand; main runs it after parsing.
struct CliState {
  AppContext* context = nullptr;
  std::function<int()> action;
  bool quiet = false;  // -q: no progress, no summary, no notices; messages of failure stay
};

// -q,--quiet on a subcommand, setting state.quiet.
void AddQuietFlag(CLI::App* command, CliState& state);

// A notice (what happened besides the run itself, such as what the archive could not keep) on
// stderr, on a line of its own; nothing under -q.
void PrintNotice(const CliState& state, const std::string& text);

// A path from the command line, made absolute against the current directory and normalised.
[[nodiscard]] std::string AbsoluteArgument(const std::string& path);

// Writes text to out line by line with each line's control characters escaped
// (EscapeControlCharacters), keeping its line feeds; for texts that echo names and paths.
void PrintEscapedLines(std::ostream& out, std::string_view text);

// Prints the messages of failure to stderr, one "code:text" line each, and returns 1.
int ReportFailure(const AppContext& context, const Status& failure);

// The exit status of an operation: 0 when it is Done; otherwise its messages go to stderr as
// ReportFailure prints them and the status is 1 (also for a cancel, so a script never takes a
// run that stopped early for a success).
int ExitStatus(const AppContext& context, const Outcome& outcome);

// Prints one line "code:text" of a message that ends a command, and returns 1.
int ReportMessage(const AppContext& context, ErrorCode code, std::vector<MessageArg> args = {});

// Ctrl-C (SIGINT), kill (SIGTERM) and a closed terminal (SIGHUP) set a flag instead of ending
// the process, so the running operation stops at its next progress report, leaves the archive
// as it was and removes its temporary file. A second signal of the same kind ends the process
// the default way (the archive is still intact; the next change removes the temporary file).
void InstallInterruptHandler();
[[nodiscard]] bool InterruptRequested();

// Draws "[ nn%] text" on stderr when stderr is a terminal (and not under -q) as one line cut to
// the terminal's width, at most ten times a second (ProgressLine; TOVASK_PROGRESS_INTERVAL
// changes the interval); reports the interrupt flag.
class TerminalProgress : public ProgressSink {
 public:
  explicit TerminalProgress(bool quiet = false);
  ~TerminalProgress() override;
  [[nodiscard]] bool Report(int percent, const std::string& text) override;
  // Asked inside long steps (between the pieces of a large entry), so Ctrl-C is honoured
  // there too, not only at the next report.
  [[nodiscard]] bool ProcessEvents() override;
  // Replaces the line with "tvk COMMAND: N entries, B bytes, S s" when it draws at all.
  void Summary(const std::string& command, long long entries, unsigned long long bytes);
  [[nodiscard]] bool draws() const { return draw_; }

 private:
  bool draw_ = false;
  ProgressLine line_;
};

// Takes out of names those that match no entry of records (letter case ignored, as the engine
// matches them) and returns them, each once, in the order given; names keeps the others.
[[nodiscard]] std::vector<std::string> TakeUnmatchedNames(const ArchiveRecords& records,
                                                          std::vector<std::string>& names);

// Prints message 72 (not found in the archive) for each name and returns 1, or returns
// status unchanged when there is none: a run whose every name matched keeps its own status.
int ReportUnmatched(const AppContext& context, const std::vector<std::string>& unmatched,
                    int status);

// -p PASSWORD | --password-stdin on a subcommand.
struct PasswordOptions {
  std::string password;
  bool fromStdin = false;
  CLI::Option* passwordOption = nullptr;  // set by AddPasswordOptions; tells -p "" from no -p
  CLI::Option* stdinOption = nullptr;     // set by AddPasswordOptions
};
void AddPasswordOptions(CLI::App* command, PasswordOptions& options);

[[nodiscard]] bool StdinIsTerminal();

// The password the options give: -p as typed, or one line read from stdin (without its line
// end). nullopt when neither option was used (or stdin gave nothing).
[[nodiscard]] std::optional<std::string> PasswordFromOptions(const PasswordOptions& options);

// Asks on the terminal without echo, with the given prompt on stderr; nullopt on end of
// input, an interrupt, or when stdin is not a terminal.
[[nodiscard]] std::optional<std::string> PromptPassword(const std::string& prompt);

// A new password, typed twice: a mismatch says so and asks again, three rounds at most; *problem
// tells why there is none (no terminal, end of input, an interrupt, three mismatches).
[[nodiscard]] std::optional<std::string> PromptNewPassword(const std::string& prompt,
                                                           std::string* problem);

}  // namespace tovask::cli
