// The tvk commands that change archives: create, add, delete, rename and encrypt.
#include <charconv>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/reader.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "core/message_codes.h"
#include "core/messages.h"
#include "core/prompts.h"
#include "foreign/any_archive.h"
#include "foreign/convert.h"
#include "operations/compress_add.h"
#include "operations/entry_edits.h"
#include "platform/files.h"

namespace tovask::cli {
namespace {

// Splits names into those that match an entry of the archive (left in names) and those that
// match none (unmatched); the load's failure when the archive cannot be read.
Status MatchNames(AppContext& context, const std::string& archive, std::vector<std::string>& names,
                  std::vector<std::string>& unmatched) {
  // Loads the full records of the .tvk archive. A load failure is returned before names is
  // touched.
  ArchiveRecords records;
  if (Status loaded = LoadArchiveRecords(context, records, archive); !loaded) return loaded;
  // Rewrites names in place so that only matching names remain, and returns the rest.
  unmatched = TakeUnmatchedNames(records, names);
  return {};
}

// Prints "tvk COMMAND: TEXT" on stderr and returns the usage exit status, so callers can return
// its result directly.
int UsageError(const std::string& command, const std::string& text) {
  std::cerr << "tvk " << command << ": " << text << '\n';
  return kExitUsage;
}

// The password of create and add: "" without an option (the files are stored unencrypted).
// nullopt with *problem set when an option was given but holds no password: a script whose
// password variable is unset must not get an archive it believes encrypted.
std::optional<std::string> CreationPassword(const PasswordOptions& options, std::string* problem) {
  // Here -p and --password-stdin are not final as they are in extract: no password from either
  // option is an error, not an unencrypted archive.
  std::optional<std::string> password = PasswordFromOptions(options);
  if (!password && options.fromStdin) {
    *problem = "--password-stdin: no password on stdin";
    return std::nullopt;
  }
  // An explicit empty -p is refused as well, for the same reason as an empty stdin.
  if (password && password->empty()) {
    *problem = "the password must not be empty";
    return std::nullopt;
  }
  // No option at all gives "", which stores the files unencrypted.
  return password.value_or("");
}

// The parsed arguments shared by create and add.
struct SourceOptions {
  std::string archive;
  std::vector<std::string> sources;
  PasswordOptions password;
  bool askPassword = false;  // -e: the password is typed (twice) at the terminal
  int level = kLevelBySize;  // no --level: each file's by its size
};

// The notice of what the archive did not keep, or "" when it kept everything the sources had:
// "tvk create: not kept (an archive keeps a file's time and read-only state only): 2 executable
// bits, 1 symbolic link (its target's content stored), ...".
std::string NotKeptNotice(const std::string& command, const SourceReport& report) {
  // part adds "COUNT word" for a positive count and joins pieces with ", ". For example,
  // executable 2 and links 1 give "2 files' executable bits, 1 symbolic link (stored as its
  // target's content)".
  std::string parts;
  const auto part = [&parts](int count, const char* one, const char* many) {
    if (count <= 0) return;
    if (!parts.empty()) parts += ", ";
    parts += std::to_string(count) + " " + (count == 1 ? one : many);
  };
  part(report.executable, "file's executable bits", "files' executable bits");
  part(report.narrowPermissions, "file's permissions narrower than the umask gives",
       "files' permissions narrower than the umask gives");
  part(report.links, "symbolic link (stored as its target's content)",
       "symbolic links (stored as their targets' content)");
  part(report.emptyFolders, "empty folder", "empty folders");
  part(report.specialFiles, "special file skipped (FIFO, socket or device)",
       "special files skipped (FIFOs, sockets or devices)");
  part(report.dotFolders, "folder skipped as its name starts with a dot",
       "folders skipped as their names start with a dot");
  // Zero in every count means nothing was lost and no notice is printed.
  if (parts.empty()) return "";
  return "tvk " + command +
         ": an archive keeps a file's time and read-only state only; not kept: " + parts;
}

// create replaces an existing file only when it is an archive (or empty): a mistyped archive
// name must not destroy a document. "" when the path may be written.
std::string ReplacementProblem(AppContext& context, const std::string& archive) {
  // A missing path, something that is not a regular file, or an empty file may be written.
  const auto info = platform::StatPath(archive);
  if (!info || !info->isRegular || info->size == 0) return "";
  ArchiveRecords records;
  // A file that loads as a .tvk archive may be replaced. Any other non-empty regular file is
  // refused.
  if (LoadArchiveRecords(context, records, archive)) return "";
  return archive + " exists and is not a .tvk archive; it is not replaced (remove it first)";
}

// A new archive's password options: -p and --password-stdin, and -e (typed twice at the
// terminal) excluding both; NewArchivePassword reads them.
void AddNewPasswordOptions(CLI::App* command, PasswordOptions& password, bool& ask,
                           const std::string& encryptHelp) {
  // -e excludes both password options, so a password is either given or typed, never both.
  AddPasswordOptions(command, password);
  command->add_flag("-e,--encrypt", ask, encryptHelp)
      ->excludes(password.passwordOption)
      ->excludes(password.stdinOption);
}

// The password of a new archive's files: from -p or --password-stdin ("" = none), or typed
// twice at the terminal with -e (never empty). nullopt with problem set for a usage error, or
// with interrupted set when Ctrl-C ended the prompt.
std::optional<std::string> NewArchivePassword(const AppContext& context,
                                              const PasswordOptions& given, bool ask,
                                              std::string& problem, bool& interrupted) {
  // Checks the option password first, so an empty or missing stdin password is reported even
  // before any prompt.
  std::optional<std::string> password = CreationPassword(given, &problem);
  // -e can only be set without -p or --password-stdin, so reaching the prompt means password holds
  // "" here.
  if (!password || !ask) return password;
  password = PromptNewPassword(TitleText(context, TitleCode::PasswordPrompt), &problem);
  if (!password) {
    // A failed prompt is either Ctrl-C, reported as an interruption, or a problem that
    // PromptNewPassword wrote, reported as a usage error.
    interrupted = InterruptRequested();
    return std::nullopt;
  }
  // The two typed passwords may match and still be empty. That is refused like an empty -p.
  if (password->empty()) {
    problem = "the password must not be empty";
    return std::nullopt;
  }
  return password;
}

// create and add share this body; newArchive selects between replacing or making an archive and
// adding to an existing one.
void AttachCompress(CLI::App& app, CliState& state, const char* name, bool newArchive) {
  auto options = std::make_shared<SourceOptions>();
  auto* command = app.add_subcommand(
      name, newArchive ? "Create a new archive from files and folders (an existing archive at "
                         "ARCHIVE is replaced, any other file is refused); a folder is stored "
                         "with its name as the first level"
                       : "Add files and folders to an existing archive; entries with the same "
                         "names (letter case ignored) are replaced");
  command->add_option("ARCHIVE", options->archive, "The archive (.tvk)")->required();
  command
      ->add_option("SOURCE", options->sources,
                   "Files and folders to store; a folder written with a closing / (DIR/) stores "
                   "its content without its own name as the first level")
      ->required();
  AddNewPasswordOptions(command, options->password, options->askPassword,
                        "Encrypt the files with a password typed twice at the terminal");
  AddQuietFlag(command, state);
  command
      ->add_option("--level", options->level,
                   "Compression level of the files, 1 (fastest) to 19 (smallest); default " +
                       std::to_string(DataOps::kDefaultLevel) + ", and " +
                       std::to_string(LevelForSize(std::uint64_t{1} << 20)) +
                       " for files from 256 KiB below 8 MiB")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // from_chars must consume the whole text and the value must lie in 1..19. "5" passes,
            // while "5x", "0" and "20" are refused with the message below.
            int level = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), level);
            if (error == std::errc{} && end == text.data() + text.size() && level >= 1 &&
                level <= 19) {
              // An empty string is how a CLI11 validator reports success.
              return "";
            }
            return "the compression level must be a whole number from 1 to 19, not \"" + text +
                   "\"";
          },
          "1..19"));
  // The name is copied into a std::string so that each lambda holds its own copy.
  const std::string commandName = name;
  command->callback([&state, options, newArchive, commandName] {
    state.action = [&state, options, newArchive, commandName] {
      AppContext& context = *state.context;
      std::string problem;
      bool interrupted = false;
      // The password is settled before the archive is looked at, so a usage error or Ctrl-C leaves
      // every file untouched.
      const std::optional<std::string> password = NewArchivePassword(
          context, options->password, options->askPassword, problem, interrupted);
      if (interrupted) return ReportMessage(context, ErrorCode::Interrupted);
      if (!password) return UsageError(commandName, problem);
      const std::string archive = AbsoluteArgument(options->archive);
      // add needs an archive that can be changed; create instead checks below that it would not
      // overwrite a non-archive.
      if (!newArchive) {
        if (const Status changeable = CheckChangeable(archive); !changeable) {
          return ReportFailure(context, changeable);
        }
      }
      if (newArchive) {
        if (const std::string refused = ReplacementProblem(context, archive); !refused.empty()) {
          PrintEscapedLines(std::cerr, "tvk create: " + refused + "\n");
          return kExitFailed;
        }
      }
      std::vector<std::string> sources;
      // Each source is made absolute here, before CompressAndAdd receives it.
      for (const auto& source : options->sources) sources.push_back(AbsoluteArgument(source));
      TerminalProgress progress(state.quiet);
      SourceReport collected;
      // collected is filled by CompressAndAdd with what it stored and what it could not keep; it
      // is read only after a success.
      CompressRequest request{std::move(sources), archive,        *password,
                              newArchive,         options->level, &collected};
      const int status =
          ExitStatus(context, CompressAndAdd(context, std::move(request), {&progress}));
      // On failure neither the not-kept notice nor the summary is printed.
      if (status != kExitOk) return status;
      if (const std::string notice = NotKeptNotice(commandName, collected); !notice.empty()) {
        PrintNotice(state, notice);
      }
      // The entries stored by this run (an add keeps the others as they were).
      progress.Summary(commandName, collected.files, collected.bytes);
      return status;
    };
  });
}

}  // namespace

// create: builds a new archive, replacing only an existing archive or an empty file.
void AttachCreate(CLI::App& app, CliState& state) { AttachCompress(app, state, "create", true); }
// add: adds to an existing archive that CheckChangeable accepts.
void AttachAdd(CLI::App& app, CliState& state) { AttachCompress(app, state, "add", false); }

namespace {

// The old archive's password, asked on the terminal when an encrypted entry needs it; no
// terminal is a declined question.
class TerminalSourcePassword : public PasswordPrompt {
 public:
  // Hands the prompt text to PromptPassword and ignores the second argument; nullopt is treated as
  // a declined password.
  std::optional<std::string> AskPassword(const std::string& prompt, const std::string&) override {
    return PromptPassword(prompt);
  }
};

}  // namespace

// Like create, the new archive's password is settled first and a non-archive at the target is
// refused. The source's own password is asked through the terminal prompt.
void AttachConvert(CLI::App& app, CliState& state) {
  struct Options {
    std::string source;
    std::string archive;
    PasswordOptions password;
    bool askPassword = false;
  };
  auto options = std::make_shared<Options>();
  auto* command = app.add_subcommand(
      "convert",
      "Make a new archive (.tvk) from an archive of another format (zip, tar with or without "
      "gz, bz2, xz, zst, lz4 or lzma, 7z, rar, iso, cpio), which stays as it is. Files keep "
      "their names, contents, times and read-only state; folders are implied by the names; "
      "links and devices are named in a notice and skipped; files of 2 GB or more, names a "
      ".tvk cannot hold and the earlier of two files of one name are named and skipped, and "
      "then the exit status is 1 (the archive is still written when it holds at least one "
      "file). The old archive's password, when it needs one, is asked on the terminal");
  command->add_option("ARCHIVE", options->source, "The archive to convert")->required();
  command->add_option("NEW", options->archive,
                      "The new archive; default: beside ARCHIVE, its extensions replaced by "
                      ".tvk (x.tar.gz gives x.tvk). An existing .tvk archive there is "
                      "replaced, any other file is refused");
  AddNewPasswordOptions(
      command, options->password, options->askPassword,
      "Encrypt the new archive's files with a password typed twice at the terminal");
  AddQuietFlag(command, state);
  command->callback([&state, options] {
    state.action = [&state, options] {
      AppContext& context = *state.context;
      std::string problem;
      bool interrupted = false;
      const std::optional<std::string> password = NewArchivePassword(
          context, options->password, options->askPassword, problem, interrupted);
      if (interrupted) return ReportMessage(context, ErrorCode::Interrupted);
      if (!password) return UsageError("convert", problem);
      const std::string source = AbsoluteArgument(options->source);
      // Without NEW, ConvertTargetFor derives the target from the already absolute source path.
      const std::string archive =
          options->archive.empty() ? ConvertTargetFor(source) : AbsoluteArgument(options->archive);
      // Converting refuses to overwrite a non-archive file, as create does.
      if (const std::string refused = ReplacementProblem(context, archive); !refused.empty()) {
        PrintEscapedLines(std::cerr, "tvk convert: " + refused + "\n");
        return kExitFailed;
      }
      TerminalProgress progress(state.quiet);
      TerminalSourcePassword prompt;
      EntryStreamReport report;
      ConvertRequest request{source, archive, *password};
      request.report = &report;
      const int status =
          ExitStatus(context, ConvertToTvk(context, std::move(request), {&progress, &prompt}));
      // report.written is checked instead of status, so an archive written with skipped files
      // still gets its notice and summary while the run exits with the failing status.
      if (report.written) {
        PrintNotice(state, "tvk convert: wrote " + archive);
        progress.Summary("convert", report.stored, report.bytes);
      }
      return status;
    };
  });
}

// Names are matched before anything changes. Unmatched names are reported after the deletion and
// then turn the exit status to 1.
void AttachDelete(CLI::App& app, CliState& state) {
  struct Options {
    std::string archive;
    std::vector<std::string> names;
  };
  auto options = std::make_shared<Options>();
  auto* command = app.add_subcommand(
      "delete",
      "Delete entries by name (letter case ignored). Names that match nothing are told and make "
      "the exit status 1 after the others are deleted. Deleting every entry is refused");
  command->add_option("ARCHIVE", options->archive, "The archive (.tvk)")->required();
  command->add_option("NAME", options->names, "Entry names as listed (folders separated by \\)")
      ->required();
  AddQuietFlag(command, state);
  command->callback([&state, options] {
    state.action = [&state, options] {
      AppContext& context = *state.context;
      const std::string archive = AbsoluteArgument(options->archive);
      // The archive must pass CheckChangeable before names are matched.
      if (const Status changeable = CheckChangeable(archive); !changeable) {
        return ReportFailure(context, changeable);
      }
      std::vector<std::string> names = options->names;
      std::vector<std::string> unmatched;
      if (const Status matched = MatchNames(context, archive, names, unmatched); !matched) {
        return ReportFailure(context, matched);
      }
      // When no name matches, nothing is deleted and the run fails with the unmatched names
      // listed.
      if (names.empty()) return ReportUnmatched(context, unmatched, kExitFailed);
      TerminalProgress progress(state.quiet);
      const int status = ExitStatus(
          context, DeleteEntries(context, DeleteRequest{archive, std::move(names)}, {&progress}));
      return ReportUnmatched(context, unmatched, status);
    };
  });
}

// There is no quiet flag here; the progress is built with its default.
void AttachRename(CLI::App& app, CliState& state) {
  struct Options {
    std::string archive;
    std::string oldName;
    std::string newName;
  };
  auto options = std::make_shared<Options>();
  auto* command = app.add_subcommand(
      "rename",
      "Give one entry a new name; \\ in NEW moves it to another folder level. The "
      "stored data is kept byte for byte");
  command->add_option("ARCHIVE", options->archive, "The archive (.tvk)")->required();
  command->add_option("OLD", options->oldName, "The entry's name as listed")->required();
  command->add_option("NEW", options->newName, "The new name")->required();
  command->callback([&state, options] {
    state.action = [&state, options] {
      AppContext& context = *state.context;
      const std::string archive = AbsoluteArgument(options->archive);
      if (const Status changeable = CheckChangeable(archive); !changeable) {
        return ReportFailure(context, changeable);
      }
      TerminalProgress progress;  // also what makes the rename interruptible
      return ExitStatus(
          context, RenameEntry(context, RenameRequest{archive, options->oldName, options->newName},
                               {&progress}));
    };
  });
}

namespace {

// Hands the engine the password tvk has already gathered, should it ask.
class GivenPassword : public PasswordPrompt {
 public:
  // Returns the same stored password every time it is asked, whatever the prompt text.
  explicit GivenPassword(std::string password) : password_(std::move(password)) {}
  std::optional<std::string> AskPassword(const std::string&, const std::string&) override {
    return password_;
  }

 private:
  std::string password_;
};

}  // namespace

// The password comes from -p or stdin, or is typed twice. Without NAME, every entry's path is
// passed on; otherwise names are matched first, as in delete.
void AttachEncrypt(CLI::App& app, CliState& state) {
  struct Options {
    std::string archive;
    std::vector<std::string> names;
    PasswordOptions password;
  };
  auto options = std::make_shared<Options>();
  auto* command = app.add_subcommand(
      "encrypt",
      "Encrypt entries with a password (all entries when no NAME is given); entries "
      "already encrypted are left as they are. Without -p or --password-stdin the "
      "password is asked on the terminal, twice. Names that match nothing are told and make "
      "the exit status 1 after the others are encrypted");
  command->add_option("ARCHIVE", options->archive, "The archive (.tvk)")->required();
  command->add_option("NAME", options->names, "Entry names as listed (letter case ignored)");
  AddPasswordOptions(command, options->password);
  AddQuietFlag(command, state);
  command->callback([&state, options] {
    state.action = [&state, options]() -> int {
      AppContext& context = *state.context;
      // --password-stdin with nothing on stdin is an error, not a cue to prompt.
      std::optional<std::string> password = PasswordFromOptions(options->password);
      if (!password) {
        if (options->password.fromStdin) {
          return UsageError("encrypt", "--password-stdin: no password on stdin");
        }
        std::string problem;
        // A failed prompt is Ctrl-C when InterruptRequested says so; otherwise it is a usage error
        // described by problem.
        password = PromptNewPassword(TitleText(context, TitleCode::PasswordPrompt), &problem);
        if (!password) {
          if (InterruptRequested()) return ReportMessage(context, ErrorCode::Interrupted);
          return UsageError("encrypt", problem);
        }
      }
      // An empty password would protect nothing; a script whose password variable is unset
      // must not get an archive that only looks encrypted.
      if (password->empty()) return UsageError("encrypt", "the password must not be empty");

      const std::string archive = AbsoluteArgument(options->archive);
      if (const Status changeable = CheckChangeable(archive); !changeable) {
        return ReportFailure(context, changeable);
      }
      std::vector<std::string> names = options->names;
      std::vector<std::string> unmatched;
      // Without NAME, every path in the archive is collected, so unmatched stays empty and the
      // exit status comes from the encryption alone.
      if (names.empty()) {
        ArchiveRecords records;
        if (const Status loaded = LoadArchiveRecords(context, records, archive); !loaded) {
          return ReportFailure(context, loaded);
        }
        for (const ArchiveEntry& entry : records.entries) names.push_back(entry.path);
      } else {
        if (const Status matched = MatchNames(context, archive, names, unmatched); !matched) {
          return ReportFailure(context, matched);
        }
        // Every given name failed to match, so nothing is encrypted and the run fails.
        if (names.empty()) return ReportUnmatched(context, unmatched, kExitFailed);
      }
      // The engine may still ask for a password; this hands back the one already gathered instead
      // of prompting again.
      GivenPassword given(*password);
      TerminalProgress progress(state.quiet);
      const int status = ExitStatus(
          context, EncryptEntries(context, EncryptRequest{archive, *password, std::move(names)},
                                  {&progress, &given}));
      return ReportUnmatched(context, unmatched, status);
    };
  });
}

}  // namespace tovask::cli
