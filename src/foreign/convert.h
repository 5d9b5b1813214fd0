// ConvertToTvk: makes a new .tvk archive from an archive of another format (zip, tar, 7z, ...,
// foreign_reader.h), which stays as it is.
//
// The archive is read once, in its own order, and each file entry becomes an entry of the new
// archive with its name, content, time and read-only state, encoded as files are when an
// archive is created (CreateFromEntries, create_from_entries.h: what cannot be stored is named
// and passed over, the later of two same-named entries is kept, 120 counts what was passed
// over, progress as a create). Folders are not entries of a .tvk archive: they are implied by
// the names below them and pass silently (an empty folder is not kept). Links (symbolic and
// hard) and devices are never stored: each is named in 118 and counted as passed over.
//
// Passwords: request.password protects the new archive ("" = none), whatever the old one
// used. An encrypted entry of the old archive needs its password, asked once per run:
// request.sourcePassword when given (final), else the password prompt seam; a cancelled prompt
// ends the run with 127 (outcome Cancelled), and with no prompt the entry's 113 ends it. A wrong
// password fails the entry's check (38) and ends the run: nothing is written.
//
// Failures: 126 when the archive to convert is itself a .tvk archive; the reader's messages
// when it cannot be opened or read (the run stops, nothing is written); those of
// CreateFromEntries. The new archive's path is replaced as a new archive is: the caller decides
// whether the file there may go.
//
// Threads and lifetime as operation.h says; the old archive is held shared for the whole run.
#pragma once

#include <string>

#include "core/app_context.h"
#include "core/data_ops.h"
#include "core/operation.h"
#include "operations/create_from_entries.h"

namespace tovask {

struct ConvertRequest {
  std::string sourcePath;           // absolute path of the archive to convert
  std::string archivePath;          // absolute path of the new .tvk archive
  std::string password = {};        // the new archive's; "" = no encryption
  std::string sourcePassword = {};  // the old archive's; "" = ask the prompt when needed
  int level = DataOps::kDefaultLevel;
  EntryStreamReport* report = nullptr;  // optional; owned by the caller
};

// The new archive's path a conversion proposes: beside the old archive, its name with the
// archive's extensions replaced by ".tvk": "x.zip" -> "x.tvk", "x.tar.gz" and "x.tgz" ->
// "x.tvk", "a.b.7z" -> "a.b.tvk"; a name without an extension gets one ("x" -> "x.tvk"), as
// does a name that is only an extension (".zip" -> ".zip.tvk").
[[nodiscard]] std::string ConvertTargetFor(const std::string& sourcePath);

[[nodiscard]] Outcome ConvertToTvk(AppContext& context, ConvertRequest request,
                                   const OperationSeams& seams = {});

}  // namespace tovask
