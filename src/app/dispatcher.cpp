#include "app/dispatcher.h"

#include <exception>
#include <optional>
#include <utility>

#include "app/extract_here.h"
#include "core/message_codes.h"
#include "core/messages.h"
#include "extract/extraction.h"
#include "foreign/any_archive.h"
#include "foreign/convert.h"
#include "operations/compress_add.h"
#include "operations/entry_edits.h"
#include "platform/files.h"

namespace tovask {
namespace {

ExtractRequest ExtractionOf(const PendingOperation& job,
                            std::optional<std::vector<std::string>> selection) {
  ExtractRequest extract;
  extract.archivePath = job.archivePath;
  extract.password = job.password;
  extract.targetFolder = job.targetFolder;
  extract.askBeforeOverwrite = true;
  extract.selection = std::move(selection);
  return extract;
}

CompressRequest CompressionOf(const PendingOperation& job, bool newArchive) {
  return CompressRequest{job.items, job.archivePath, job.password, newArchive};
}

// Runs the operation named by job.kind; nullopt when the kind names none.
std::optional<Outcome> RunKind(AppContext& context, const PendingOperation& job,
                               const OperationSeams& seams) {
  if (job.kind == kKindCompress) return CompressAndAdd(context, CompressionOf(job, true), seams);
  if (job.kind == kKindExtractAll) {
    return ExtractAnyArchive(context, ExtractionOf(job, std::nullopt), seams);
  }
  // A change to an archive of another format is refused before anything is done.
  if (job.kind == kKindAdd || job.kind == kKindDelete) {
    if (Status changeable = CheckChangeable(job.archivePath); !changeable) {
      return Outcome{OutcomeKind::Failed, std::move(changeable).TakeMessages()};
    }
  }
  if (job.kind == kKindAdd) return CompressAndAdd(context, CompressionOf(job, false), seams);
  if (job.kind == kKindExtractSelected) {
    return ExtractAnyArchive(context, ExtractionOf(job, job.items), seams);
  }
  if (job.kind == kKindDelete) {
    return DeleteEntries(context, DeleteRequest{job.archivePath, job.items}, seams);
  }
  if (job.kind == kKindExtractHere || job.kind == kKindExtractToNamedFolder) {
    ExtractInPlaceRequest request;
    request.archives = job.items;
    request.place = job.kind == kKindExtractHere ? ExtractPlace::Here : ExtractPlace::NamedFolder;
    request.password = job.password;
    return ExtractArchivesInPlace(context, std::move(request), seams);
  }
  if (job.kind == kKindConvert && job.items.size() == 1) {
    ConvertRequest convert;
    convert.sourcePath = job.items.front();
    convert.archivePath = job.archivePath;
    convert.sourcePassword = job.password;
    EntryStreamReport report;
    convert.report = &report;
    Outcome converted = ConvertToTvk(context, std::move(convert), seams);
    // Entries a .tvk cannot hold fail the run, yet the archive of the others is written: it
    // is the one to show.
    if (report.written) context.currentArchivePath = job.archivePath;
    return converted;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Outcome> RunPendingOperation(AppContext& context, PendingOperation& request,
                                           const DispatchSeams& seams) {
  // The window may reset the request while the operation runs (its button destroys it); the
  // operation and the steps after it therefore work on this copy.
  const PendingOperation job = request;

  // Every operation watches the window's sink itself (InterruptWatch): once it has answered
  // "stop", the operation stops there and its outcome is Interrupted.
  std::optional<Outcome> outcome;
  try {
    outcome = RunKind(context, job, seams.operation);
  } catch (const std::exception& e) {
    outcome = OutcomeOf(Status(ErrorCode::InternalFailure, {e.what()}), InterruptWatch(nullptr));
  }
  if (!outcome) return std::nullopt;

  // The user stopped the run: the window that asked closes itself once this call returns, and
  // the stop is no failure to report. Nothing of the window is touched any more (the run's
  // 107 stays in the outcome).
  if (outcome->kind == OutcomeKind::Interrupted) {
    request.succeeded = false;
    return outcome;
  }
  request.succeeded = outcome->kind == OutcomeKind::Done || outcome->kind == OutcomeKind::Cancelled;
  if (request.succeeded) {
    if (seams.setButtonCaption) seams.setButtonCaption(std::string(kDoneCaption));
    if (platform::FileExists(job.archivePath)) context.currentArchivePath = job.archivePath;
    if (!outcome->messages.empty() && seams.errors != nullptr) {
      seams.errors->ShowNotice(outcome->LogText(context), std::string(kNoticeTitle));
    }
  } else {
    if (seams.errors != nullptr) {
      seams.errors->ShowError(outcome->LogText(context), std::string(kErrorTitle));
    }
    request.closeWhenDone = true;
  }
  if (request.closeWhenDone) {
    request.closeWhenDone = false;
    if (seams.closeWindow) seams.closeWindow();
  }
  return outcome;
}

void ResetPendingOperation(PendingOperation& request) {
  request.kind.clear();
  request.archivePath.clear();
  request.targetFolder.clear();
  request.items.clear();
  request.closeWhenDone = false;
  request.password.clear();
}

}  // namespace tovask
