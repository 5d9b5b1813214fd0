/*
 * Shared support for tvk commands: argument paths, the failure log, notices, a terminal progress
 * line, the quit-signal flag, password input and names that match no entry. The file-level flag
 * progressLineShown ties them together. Draw sets it after writing a progress line. Every other
 * writer to stderr here (log, notice, prompt, summary, destructor) first calls ClearProgressLine,
 * so its text starts on a clean line. TerminalProgress draws only when stderr is a terminal and -q
 * is off, but Report and ProcessEvents always return false once a quit signal has arrived, so a
 * quiet run still stops.
 */
#include "cli/cli_support.h"

#include <iostream>
#include <unordered_set>
#include <vector>

#include "app/new_password.h"
#include "archive/entry_names.h"
#include "core/display_text.h"
#include "core/messages.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/quit_signals.h"
#include "platform/terminal.h"

namespace tovask::cli {
namespace {

// True while a progress line stands on the terminal: messages start on a clean line.
bool progressLineShown = false;

// Does nothing unless a line is known to be drawn, so printing a message never emits stray escape
// codes.
void ClearProgressLine() {
  if (!progressLineShown) return;
  // Carriage return to column 0, then the ANSI erase-to-end-of-line sequence, so a shorter message
  // leaves no tail of the old line.
  std::cerr << "\r\033[K" << std::flush;
  progressLineShown = false;
}

// Writes the log with LF line ends: the log joins lines with CR LF.
void PrintLog(const std::string& log) {
  // A signal that broke off a terminal write leaves the stream failed; the messages must
  // still be told.
  std::cerr.clear();
  ClearProgressLine();
  std::string out;
  out.reserve(log.size() + 1);
  // Only a CR directly followed by LF is dropped: "a\r\nb" becomes "a\nb", while a lone CR is
  // kept.
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n') continue;
    out += log[i];
  }
  // A trailing line feed is added only when there is something to print, so an empty log prints
  // nothing.
  if (!out.empty()) std::cerr << out << '\n';
}

}  // namespace

std::string AbsoluteArgument(const std::string& path) {
  return platform::AbsoluteNormalPath(path, platform::CurrentDirectory());
}

void PrintEscapedLines(std::ostream& out, std::string_view text) {
  // Each line is escaped on its own so the line feeds stay real breaks. For example, "a\nb\n"
  // prints "a", LF, "b", LF and stops once the text is empty; a last line without LF is printed
  // and then the loop breaks.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    out << EscapeControlCharacters(text.substr(0, end));
    if (end == std::string_view::npos) break;
    out << '\n';
    text.remove_prefix(end + 1);
  }
}

int ReportFailure(const AppContext& context, const Status& failure) {
  PrintLog(LogText(context, failure.messages()));
  return kExitFailed;
}

int ExitStatus(const AppContext& context, const Outcome& outcome) {
  if (outcome.done()) {
    // A run that did everything may still carry notices (entries skipped by rule, such as a
    // foreign archive's links): they are told, and the run succeeded.
    if (!outcome.messages.empty()) PrintLog(outcome.LogText(context));
    return kExitOk;
  }
  PrintLog(outcome.LogText(context));
  return kExitFailed;
}

int ReportMessage(const AppContext& context, ErrorCode code, std::vector<MessageArg> args) {
  return ReportFailure(context, Status(code, std::move(args)));
}

void InstallInterruptHandler() { platform::RaiseFlagOnQuitSignals(); }

bool InterruptRequested() { return platform::QuitSignalArrived(); }

void AddQuietFlag(CLI::App* command, CliState& state) {
  command->add_flag("-q,--quiet", state.quiet,
                    "No progress, summary or notices; messages of failure are still printed");
}

void PrintNotice(const CliState& state, const std::string& text) {
  if (state.quiet) return;
  ClearProgressLine();
  PrintEscapedLines(std::cerr, text + "\n");
}

namespace {

ProgressLine MakeProgressLine() {
  // An interval given in the environment replaces ProgressLine::kRedrawInterval; without one, the
  // default applies.
  const std::optional<int> interval = platform::ProgressIntervalFromEnvironment();
  return ProgressLine(
      [] { return std::chrono::steady_clock::now(); },
      interval ? std::chrono::milliseconds(*interval) : ProgressLine::kRedrawInterval);
}

// A nullopt from the progress line leaves both the terminal and the flag untouched.
void Draw(const std::optional<std::string>& drawn) {
  if (!drawn) return;
  std::cerr << *drawn << std::flush;
  progressLineShown = true;
}

}  // namespace

// Whether to draw is fixed once here: a redirected stderr or -q never gets a progress line.
TerminalProgress::TerminalProgress(bool quiet)
    : draw_(!quiet && platform::StderrIsTerminal()), line_(MakeProgressLine()) {}

TerminalProgress::~TerminalProgress() { ClearProgressLine(); }

bool TerminalProgress::Report(int percent, const std::string& text) {
  if (draw_) {
    // The text names entries and paths: escaped before it is measured and cut.
    Draw(line_.Update(percent, EscapeControlCharacters(text), platform::StderrColumns()));
  }
  // The interrupt flag is reported whether or not anything was drawn.
  return !InterruptRequested();
}

void TerminalProgress::Summary(const std::string& command, long long entries,
                               unsigned long long bytes) {
  if (!draw_) return;
  ClearProgressLine();
  std::cerr << "tvk " << command << ": " << RunSummary(entries, bytes, line_.Seconds()) << '\n'
            << std::flush;
}

std::vector<std::string> TakeUnmatchedNames(const ArchiveRecords& records,
                                            std::vector<std::string>& names) {
  // The archive's stored paths are gathered only to build the EntryNameSet that does the matching.
  std::vector<std::string> stored;
  stored.reserve(records.size());
  for (const ArchiveEntry& entry : records.entries) stored.push_back(entry.path);
  const EntryNameSet archived(stored);
  std::vector<std::string> unmatched;
  // told serves both as the duplicate filter and as the set to remove. With names ["a","x","x"]
  // and only "a" archived, the result is ["x"] and names becomes ["a"].
  std::unordered_set<std::string> told;
  for (const std::string& name : names) {
    if (!archived.Contains(name) && told.insert(name).second) unmatched.push_back(name);
  }
  // Every copy of an unmatched name leaves names, not just the first.
  std::erase_if(names, [&told](const std::string& name) { return told.contains(name); });
  return unmatched;
}

int ReportUnmatched(const AppContext& context, const std::vector<std::string>& unmatched,
                    int status) {
  if (unmatched.empty()) return status;
  Status missing;
  // Each name gets its own message, all collected into one status.
  for (const std::string& name : unmatched) missing.Add(ErrorCode::RenameNotFound, {name});
  return ReportFailure(context, missing);
}

bool TerminalProgress::ProcessEvents() {
  if (draw_) Draw(line_.Pending(platform::StderrColumns()));
  return !InterruptRequested();
}

void AddPasswordOptions(CLI::App* command, PasswordOptions& options) {
  auto* given = command->add_option("-p,--password", options.password,
                                    "Password for encrypted entries (visible to other users "
                                    "of this machine; prefer --password-stdin)");
  auto* fromStdin = command->add_flag("--password-stdin", options.fromStdin,
                                      "Read the password from the first line of standard input");
  // CLI11 rejects a command line that gives both -p and --password-stdin.
  given->excludes(fromStdin);
  // The option pointers are kept so that PasswordFromOptions can tell -p "" (count 1) from no -p
  // at all.
  options.passwordOption = given;
  options.stdinOption = fromStdin;
}

bool StdinIsTerminal() { return platform::StdinIsTerminal(); }

std::optional<std::string> PasswordFromOptions(const PasswordOptions& options) {
  if (options.fromStdin) {
    std::string line;
    // Input that yields no line gives nullopt; an empty first line gives an empty password.
    if (!std::getline(std::cin, line) && line.empty()) return std::nullopt;
    // Strips the CR of a CRLF line end, so a password piped from a CRLF file matches one typed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  if (options.passwordOption != nullptr && options.passwordOption->count() > 0) {
    return options.password;
  }
  return std::nullopt;
}

std::optional<std::string> PromptPassword(const std::string& prompt) {
  if (!StdinIsTerminal()) return std::nullopt;
  // A progress line may stand on the terminal; the prompt starts on a clean line.
  ClearProgressLine();
  std::cerr << prompt << std::flush;
  std::optional<std::string> line = platform::ReadLineWithoutEcho();
  // Echo is off, so the user's Enter is not shown; this moves later output to the next line.
  std::cerr << '\n';
  return line;
}

std::optional<std::string> PromptNewPassword(const std::string& prompt, std::string* problem) {
  // problem must point to a string; it is written only when no password is returned.
  if (!StdinIsTerminal()) {
    *problem =
        "no password: give -p PASSWORD or --password-stdin (standard input is not a terminal, "
        "so it cannot be asked for)";
    return std::nullopt;
  }
  bool differed = false;
  // A label of tvk's own beside the catalogue's prompt (title 34).
  std::optional<std::string> password = AskNewPassword(
      PromptPassword,
      [&differed](const std::string& text) {
        // Recording a mismatch lets the failure text tell a mismatch apart from input that simply
        // ended.
        differed = true;
        std::cerr << text << '\n';
      },
      prompt, "请再次输入密码：");
  if (!password) *problem = differed ? "the two passwords differed" : "no password given";
  return password;
}

}  // namespace tovask::cli
