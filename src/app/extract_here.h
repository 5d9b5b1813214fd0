// "Extract here", "extract to a folder named after the archive" and "compress as NAME.tvk", as
// the file managers' menus, `tvk extract --here` and `tovask --extract-here` start them.
//
// Where an archive's entries go is decided from the archive's name and its entries' names
// alone, so the decision is the same in every program and never scatters loose files beside
// the archive: an archive whose every entry lies under one shared top-level folder already
// makes that folder, and is extracted in place; any other goes into a new folder named after
// the archive. The named-folder form always uses the folder named after the archive.
//
// Names of folders and archives this module makes are numbered when taken, one scheme for
// both: "x", "x(1)", "x(2)", ... and "x.tvk", "x(1).tvk", ...
//
// The deciding functions are pure: the file system is reached only through the probe the
// caller passes. ExtractArchivesInPlace is an operation (core/operation.h): it lists and
// extracts several archives one after the other on the calling thread, as one run with one
// progress from 0 to 100 and one log.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.h"
#include "core/operation.h"

namespace tovask {

enum class ExtractPlace {
  // In place when every entry lies under one shared top-level folder; otherwise into a new
  // folder named after the archive, numbered when the name is taken.
  Here,
  // Always into the folder named after the archive; an existing folder of that name is used
  // (the overwrite question settles what is in it), a file of that name makes it numbered.
  NamedFolder,
};

// What the decisions need to know of the file system. Both are called with absolute paths.
struct PathProbe {
  std::function<bool(const std::string&)> exists;    // anything is there (a link counts)
  std::function<bool(const std::string&)> isFolder;  // a folder, or a link to one, is there
};
// The probe on the real file system (platform/files.h).
[[nodiscard]] PathProbe DiskProbe();

// The archive's file name without its archive extension(s), compared without regard to letter
// case: "x.tar.gz" -> "x", "x.tvk" -> "x", "Y.ZIP" -> "Y"; an extension that names no archive
// format goes as the last one ("data.bin" -> "data"). A name that would be left empty is kept
// whole (".tvk").
[[nodiscard]] std::string ArchiveBaseName(std::string_view fileName);

// The first level that every entry name ("\" between levels) lies below, or is itself (the row
// of that folder, in formats that list folders); nullopt when there is no entry, when an entry
// is a file at the top level, or when the entries start with different first levels (compared
// byte for byte, as the disk tells names apart).
[[nodiscard]] std::optional<std::string> SharedTopFolder(const std::vector<std::string>& names);

// folder/stem + extension when nothing is there, else folder/stem(1) + extension, (2), ...;
// "" when 10000 numbers are all taken.
[[nodiscard]] std::string FirstFreePath(const std::string& folder, const std::string& stem,
                                        const std::string& extension, const PathProbe& probe);

// The folder (absolute) that extraction of archivePath (absolute) with these entry names
// writes into, as ExtractPlace says; "" when no free name was found. In place means the
// archive's own folder: extraction then creates the shared folder, unless a file of that name
// is in the way, which makes it a new folder named after the archive as well.
[[nodiscard]] std::string ExtractionFolder(const std::string& archivePath,
                                           const std::vector<std::string>& entryNames,
                                           ExtractPlace place, const PathProbe& probe);

// The archive "compress as NAME.tvk" makes of items (absolute paths, as a file manager hands
// over a selection): beside the first item, named after it when it is the only one (a file
// without its last extension, a folder with its whole name) or after the folder holding it
// when there are several, numbered when taken. "" when items is empty or no free name is left.
[[nodiscard]] std::string CompressAsArchivePath(const std::vector<std::string>& items,
                                                const PathProbe& probe);

struct ExtractInPlaceRequest {
  std::vector<std::string> archives;  // absolute paths, extracted in this order
  ExtractPlace place = ExtractPlace::Here;
  std::string password = {};     // as in ExtractRequest, used for every archive
  bool passwordIsFinal = false;  // as in ExtractRequest
  bool askBeforeOverwrite = true;
};

// Lists each archive, decides its folder (ExtractionFolder on the disk) and extracts all of
// its entries there. Archive i of N reports its own 0..100 as i * 100 / N .. (i + 1) * 100 / N
// of the run. An archive that cannot be listed or extracted records its messages and the run
// goes on with the next; an interrupt (107) or a "取消" in the overwrite question ends the
// run there. Outcome: Interrupted, else Failed when any archive failed, else Cancelled after a
// "取消", else Done. folders (when given) receives, in order, the folder of each archive
// whose extraction ended Done or Cancelled (a failed one is told by its messages). Seams as
// ExtractEntries takes them.
[[nodiscard]] Outcome ExtractArchivesInPlace(AppContext& context, ExtractInPlaceRequest request,
                                             const OperationSeams& seams,
                                             std::vector<std::string>* folders = nullptr);

}  // namespace tovask
