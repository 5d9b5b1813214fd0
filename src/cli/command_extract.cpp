// tvk extract and tvk test.
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/overwrite_texts.h"
#include "archive/entry_names.h"
#include "archive/reader.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "core/messages.h"
#include "extract/extraction.h"
#include "extract/overwrite.h"
#include "foreign/any_archive.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tovask::cli {
namespace {

// The password prompt of a terminal run: asks without echo when stdin is a terminal; without
// one the prompt counts as cancelled.
class TerminalPasswordPrompt : public PasswordPrompt {
 public:
  // Hands the prompt text to PromptPassword and ignores the second argument; a nullopt result is
  // taken as a cancelled question.
  std::optional<std::string> AskPassword(const std::string& prompt, const std::string&) override {
    return PromptPassword(prompt);
  }
};

// The password -p or --password-stdin gave, even when empty (stdin with nothing on it gives
// ""); nullopt without either option. A given password is final: nothing is asked, and with
// an empty one an encrypted entry is reported as needing a password (113).
std::optional<std::string> GivenPassword(const PasswordOptions& options) {
  // PasswordFromOptions can give nullopt even when --password-stdin was given. Turning that into
  // "" keeps the run from falling back to a terminal prompt after the user chose stdin.
  std::optional<std::string> password = PasswordFromOptions(options);
  if (!password && options.fromStdin) return std::string();
  return password;
}

// The four values that --overwrite takes, mapped from its text further down. Ask is the only one
// that reads the terminal.
enum class OverwriteMode { Ask, Yes, No, Rename };

// Answers the overwrite question from --overwrite, or asks on the terminal with the seven
// answers of the overwrite window (access keys Y A R E N L C, H for help).
class TerminalOverwriteQuestion : public OverwriteQuestion {
 public:
  explicit TerminalOverwriteQuestion(OverwriteMode mode) : mode_(mode) {}

  // Yes, No and Rename answer at once with their to-all answer and print nothing. Only Ask draws
  // the question and loops until a key settles it.
  void Ask(OverwritePrompt& prompt) override {
    switch (mode_) {
      case OverwriteMode::Yes:
        prompt.answer = AnswerYesToAll;
        return;
      case OverwriteMode::No:
        prompt.answer = AnswerNoToAll;
        return;
      case OverwriteMode::Rename:
        prompt.answer = AnswerRenameAll;
        return;
      case OverwriteMode::Ask:
        break;
    }
    // A carriage return followed by the ANSI erase-to-end-of-line code clears whatever the
    // progress display left on the current line, so the question starts on a clean line.
    std::cerr << "\r\033[K";
    ShowDetails(ExistingFileDetails(prompt.existingPath), prompt);
    // Loops until an answer is set. Help, an empty line, an unknown key and a rename that did not
    // settle all print the choices again.
    for (;;) {
      std::cerr << "[Y]是 [A]全部选是 [R]重命名 [E]全部重命名 [N]否 [L]全部选否 [C]取消 [H]帮助: "
                << std::flush;
      std::string line;
      // When input ends, prompt.answer keeps whatever value it already had.
      if (!std::getline(std::cin, line)) return;  // end of input: no answer
      // Only the first character counts and it is upper-cased, so "y", "Y" and "yes" all give 'Y'.
      // An empty line gives '\0', which falls to default and asks again.
      const char key = line.empty() ? '\0' : platform::AsciiUpperChar(line[0]);
      switch (key) {
        case 'Y':
          prompt.answer = AnswerYes;
          return;
        case 'A':
          prompt.answer = AnswerYesToAll;
          return;
        case 'E':
          prompt.answer = AnswerRenameAll;
          return;
        case 'N':
          prompt.answer = AnswerNo;
          return;
        case 'L':
          prompt.answer = AnswerNoToAll;
          return;
        case 'C':
          prompt.answer = AnswerCancel;
          return;
        case 'H':
          std::cerr << OverwriteHelpText("\n") << '\n';
          break;
        case 'R':
          // A rename that did not settle the question, such as a name that exists or empty input,
          // stays in the loop and shows the seven choices again.
          if (AskRename(prompt)) return;
          break;
        default:
          break;
      }
    }
  }

 private:
  // Prints the existing file's name, size and time next to the archived entry's size and time. It
  // runs again when a typed rename target also exists.
  static void ShowDetails(const FileDetails& existing, const OverwritePrompt& prompt) {
    const FileDetails archived = ArchivedFileDetails(prompt);
    std::cerr << "下列文件已存在: " << existing.fileName
              << "\n  你是否确实要将已存在的文件: " << existing.sizeText << "  "
              << existing.timeText << "\n  替换为: " << archived.sizeText << "  "
              << archived.timeText << '\n';
  }

  // True when the rename settled the answer; false keeps the question open.
  static bool AskRename(OverwritePrompt& prompt) {
    std::cerr << "重命名文件为: " << std::flush;
    std::string name;
    // At end of input this returns false. The next getline in Ask then fails too, so Ask returns
    // without an answer instead of looping forever.
    if (!std::getline(std::cin, name)) return false;
    // Strips the carriage return a CRLF line leaves, so the name typed on such input does not end
    // in '\r'.
    if (!name.empty() && name.back() == '\r') name.pop_back();
    std::string candidate;
    // DecideRename checks the typed name against the file system through PathExists and reports
    // one of its steps. candidate receives the path it settled on.
    const RenameStep step = DecideRename(prompt, name, &candidate, [](const std::string& path) {
      return platform::PathExists(path);
    });
    // ShowCandidate means the proposed name is taken, so that file's details are shown and false
    // keeps the question open for another answer.
    if (step == RenameStep::ShowCandidate) ShowDetails(ExistingFileDetails(candidate), prompt);
    return step == RenameStep::Answered;
  }

  OverwriteMode mode_;
};

}  // namespace

namespace {

// The entries a run takes (those named, or all; names with "?" are never extracted) as a count
// and a total of their sizes, for the closing summary.
struct Chosen {
  long long entries = 0;
  unsigned long long bytes = 0;
};
// An empty names vector selects every entry. Otherwise an entry counts only when the set built
// from names contains its path.
Chosen ChosenEntries(const ArchiveRecords& records, const std::vector<std::string>& names) {
  const EntryNameSet selection(names);
  Chosen chosen;
  for (const ArchiveEntry& entry : records.entries) {
    if (!names.empty() && !selection.Contains(entry.path)) continue;
    ++chosen.entries;
    // A negative originalSize is clamped to 0 before the unsigned cast, so a size of -1 adds 0
    // instead of a huge number.
    chosen.bytes += static_cast<unsigned long long>(std::max(entry.originalSize, 0));
  }
  return chosen;
}

// Writes pieces to standard output as they come; a failed write (a closed pipe) is remembered.
class StandardOutput {
 public:
  // Flushes text already buffered on std::cout so that it comes out before the raw content pieces.
  StandardOutput() { std::cout.flush(); }
  void Write(ByteView piece) {
    // After the first failed write, every later piece is dropped without touching the stream
    // again.
    if (piece.empty() || failed_) return;
    std::cout.write(reinterpret_cast<const char*>(piece.data()),
                    static_cast<std::streamsize>(piece.size()));
    failed_ = !std::cout;
  }
  // Must be checked: false when any write failed or the final flush left the stream in a failed
  // state.
  [[nodiscard]] bool Finish() {
    std::cout.flush();
    return !failed_ && std::cout;
  }

 private:
  bool failed_ = false;
};

}  // namespace

// The option values live in a shared Options object because CLI11 writes into its members when
// parsing, and the deferred action reads them after this function returns.
void AttachExtract(CLI::App& app, CliState& state) {
  struct Options {
    std::string archive;
    std::vector<std::string> names;
    std::string target;
    PasswordOptions password;
    std::string overwrite;
    bool toStdout = false;
  };
  auto options = std::make_shared<Options>();
  auto* command = app.add_subcommand(
      "extract",
      "Extract every entry, or the named entries, verifying each by MD5 and length "
      "and restoring its time and read-only state; names that match no entry are told and "
      "make the exit status 1 after the others are extracted");
  command->add_option("ARCHIVE", options->archive, "The archive (.tvk)")->required();
  command->add_option("NAME", options->names,
                      "Entries to extract, as listed (letter case ignored); default: all");
  auto* output = command->add_option(
      "-o,--output", options->target,
      "Folder to extract into (created when missing); default: the current directory");
  auto* toStdout = command->add_flag(
      "--stdout", options->toStdout,
      "Write the named entries' content to standard output, verified as any extraction (a "
      "mismatch exits 1 with its message), instead of files");
  // --stdout writes no files, so it excludes -o and, below, --overwrite.
  toStdout->excludes(output);
  AddPasswordOptions(command, options->password);
  auto* overwrite =
      command
          ->add_option("--overwrite", options->overwrite,
                       "What to do with existing files: ask (default on a terminal: the seven "
                       "answers), yes (overwrite all), no (keep all; default without a "
                       "terminal), rename (number the new files: a(1).txt)")
          ->check(CLI::IsMember({"ask", "yes", "no", "rename"}));
  toStdout->excludes(overwrite);
  AddQuietFlag(command, state);
  // The callback only stores the work in state.action, so nothing runs until the caller invokes
  // that action after parsing.
  command->callback([&state, options] {
    state.action = [&state, options] {
      AppContext& context = *state.context;
      const std::string archive = AbsoluteArgument(options->archive);
      if (options->toStdout && options->names.empty()) {
        std::cerr << "tvk extract: --stdout needs the NAME of at least one entry\n";
        return kExitUsage;
      }
      std::string mode = options->overwrite;
      // Without --overwrite, a terminal on stdin means asking and anything else means keeping
      // existing files.
      if (mode.empty()) mode = StdinIsTerminal() ? "ask" : "no";
      // --stdout is exempt because it never meets an existing file.
      if (mode == "ask" && !StdinIsTerminal() && !options->toStdout) {
        std::cerr << "tvk extract: --overwrite ask needs a terminal on standard input\n";
        return kExitUsage;
      }
      // The names are matched first: those that match nothing are told after the others
      // have been extracted, and the run then exits 1.
      TerminalProgress progress(state.quiet);
      ArchiveRecords records;
      std::vector<std::string> names = options->names;
      std::vector<std::string> unmatched;
      // The archive is listed here only to match names or to size a drawn progress. With no names
      // and a progress that does not draw, records stays empty and chosen is 0 entries, 0 bytes.
      if (!names.empty() || progress.draws()) {
        ArchiveListing listing;
        if (const Status loaded = ListAnyArchive(context, archive, listing); !loaded) {
          return ReportFailure(context, loaded);
        }
        records.entries = std::move(listing.entries);
        // TakeUnmatchedNames removes the names that match no entry from names and returns them.
        // For example, names {a, x} with only entry a leaves names {a} and unmatched {x}.
        unmatched = TakeUnmatchedNames(records, names);
        // Every given name was unmatched, so nothing is extracted and the run fails. An empty
        // names vector here would otherwise mean the whole archive.
        if (!options->names.empty() && names.empty()) {
          return ReportUnmatched(context, unmatched, kExitFailed);
        }
      }
      const Chosen chosen = ChosenEntries(records, names);
      // The listing is no longer needed once counted, so its entries are released before
      // extraction starts.
      records.Clear();

      const std::optional<std::string> given = GivenPassword(options->password);
      TerminalPasswordPrompt passwordPrompt;
      if (options->toStdout) {
        StandardOutput out;
        // The empty default only matters when has_value() is false; the flag tells the engine
        // whether the password is final.
        StreamRequest request{archive, names, given.value_or(""), given.has_value()};
        const int status =
            ExitStatus(context, StreamAnyArchive(context, std::move(request),
                                                 [&out](ByteView piece) { out.Write(piece); },
                                                 {&progress, &passwordPrompt}));
        // A failed write to standard output only overrides a success status. A status that already
        // reports an error is kept as it is.
        if (!out.Finish() && status == kExitOk) {
          std::cerr << "tvk extract: standard output could not be written\n";
          return kExitFailed;
        }
        return ReportUnmatched(context, unmatched, status);
      }

      ExtractRequest request;
      request.archivePath = archive;
      // Without -o the files go to the current directory, as with every other archiver.
      request.targetFolder = AbsoluteArgument(options->target.empty() ? "." : options->target);
      if (given) request.password = *given;
      // No selection is set without NAME, so the extraction takes every entry.
      if (!options->names.empty()) request.selection = names;
      // mode has already been checked against the four members, so anything other than yes, no and
      // rename here is "ask".
      const OverwriteMode overwriteMode = mode == "yes"      ? OverwriteMode::Yes
                                          : mode == "no"     ? OverwriteMode::No
                                          : mode == "rename" ? OverwriteMode::Rename
                                                             : OverwriteMode::Ask;
      TerminalOverwriteQuestion question(overwriteMode);
      request.passwordIsFinal = given.has_value();
      const int status = ExitStatus(
          context,
          ExtractAnyArchive(context, std::move(request), {&progress, &passwordPrompt, &question}));
      // The summary uses the counts taken before extraction and is printed only when the whole run
      // succeeded.
      if (status == kExitOk) progress.Summary("extract", chosen.entries, chosen.bytes);
      return ReportUnmatched(context, unmatched, status);
    };
  });
}

// The test runs first; the archive is listed again only to count entries and bytes for the
// one-line summary.
void AttachTest(CLI::App& app, CliState& state) {
  struct Options {
    std::string archive;
    PasswordOptions password;
  };
  auto options = std::make_shared<Options>();
  auto* command =
      app.add_subcommand("test",
                         "Decode and verify every entry (MD5 and length) without writing anything; "
                         "reports every failing entry, or prints one line of summary");
  command->add_option("ARCHIVE", options->archive, "The archive (.tvk)")->required();
  AddPasswordOptions(command, options->password);
  AddQuietFlag(command, state);
  command->callback([&state, options] {
    state.action = [&state, options] {
      AppContext& context = *state.context;
      const std::optional<std::string> given = GivenPassword(options->password);
      const std::string archive = AbsoluteArgument(options->archive);
      TestRequest request{archive, given.value_or(""), given.has_value()};
      TerminalProgress progress(state.quiet);
      TerminalPasswordPrompt passwordPrompt;
      const int status = ExitStatus(
          context, TestAnyArchive(context, std::move(request), {&progress, &passwordPrompt}));
      // A failure, or a quiet run, returns here with no summary line.
      if (status != kExitOk || state.quiet) return status;
      ArchiveListing listing;
      if (const Status loaded = ListAnyArchive(context, archive, listing); !loaded) {
        return ReportFailure(context, loaded);
      }
      ArchiveRecords records;
      records.entries = std::move(listing.entries);
      // An empty name list makes ChosenEntries count every entry.
      const Chosen chosen = ChosenEntries(records, {});
      // One entry prints "1 entry, "; any other count, including 0, prints "entries, ".
      std::cout << "tvk test: " << chosen.entries
                << (chosen.entries == 1 ? " entry, " : " entries, ") << chosen.bytes
                << " bytes, no errors\n";
      return status;
    };
  });
}

}  // namespace tovask::cli
