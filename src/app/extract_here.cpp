/*
 * Chooses where whole archives are extracted and what path a new archive gets, then extracts a
 * list of archives one after another. For each archive, ExtractArchivesInPlace lists its entry
 * names, picks a target folder with ExtractionFolder (through SharedTopFolder, ArchiveBaseName and
 * FirstFreePath, all asking a PathProbe instead of the disk directly), and extracts it with its
 * progress squeezed into that archive's share of the bar. Messages of all archives are gathered
 * into one outcome.
 */
#include "app/extract_here.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "archive/listing.h"
#include "extract/extraction.h"
#include "foreign/any_archive.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace tovask {
namespace {

// Numbers tried before a name counts as impossible to find.
constexpr int kMostNumbers = 10000;

// The one place this module lists an archive: its entries' names, "\" between levels.
Status ListEntryNames(AppContext& context, const std::string& archive,
                      std::vector<std::string>& names) {
  ArchiveListing listing;
  if (Status listed = ListAnyArchive(context, archive, listing); !listed) return listed;
  names.clear();
  names.reserve(listing.entries.size());
  for (ArchiveEntry& entry : listing.entries) names.push_back(std::move(entry.path));
  return {};
}

// The one place this module extracts an archive.
Outcome ExtractWholeArchive(AppContext& context, ExtractRequest request,
                            const OperationSeams& seams) {
  return ExtractAnyArchive(context, std::move(request), seams);
}

// The name without its last extension; the whole name when that would leave nothing (".bashrc").
std::string WithoutLastExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Reports of one archive of several, placed in its share of the whole run's 0..100.
class SliceProgress final : public ProgressSink {
 public:
  SliceProgress(ProgressSink& whole, std::size_t index, std::size_t count)
      : whole_(whole), index_(index), count_(count) {}
  bool Report(int percent, const std::string& text) override {
    const auto part = static_cast<std::size_t>(std::clamp(percent, 0, 100));
    // Example: archive index 1 of 3 at 50% reports (100 + 50) / 3 = 50. The loop that builds a
    // slice only runs with count above 0.
    return whole_.Report(static_cast<int>((index_ * 100 + part) / count_), text);
  }
  bool ProcessEvents() override { return whole_.ProcessEvents(); }

 private:
  ProgressSink& whole_;
  std::size_t index_;
  std::size_t count_;
};

}  // namespace

PathProbe DiskProbe() {
  return {[](const std::string& path) { return platform::PathExists(path); },
          [](const std::string& path) { return platform::FolderExists(path); }};
}

std::string ArchiveBaseName(std::string_view fileName) {
  const std::string name(fileName);
  // A compressed tar goes with both extensions: "x.tar.gz", "x.tar.zst".
  const std::string upper = platform::AsciiUpper(name);
  const std::size_t tar = upper.rfind(".TAR.");
  std::string base;
  if (tar != std::string::npos && tar + 5 < upper.size() &&
      upper.find('.', tar + 5) == std::string::npos) {
    base = name.substr(0, tar);
  } else {
    base = WithoutLastExtension(name);
  }
  return base.empty() ? name : base;
}

std::optional<std::string> SharedTopFolder(const std::vector<std::string>& names) {
  std::optional<std::string> top;
  bool somethingBelow = false;
  for (const std::string& name : names) {
    // A name with no "\" is its whole self as first level.
    const std::size_t separator = name.find('\\');
    const std::string first = name.substr(0, separator);
    if (!top) {
      top = first;
    } else if (*top != first) {
      return std::nullopt;
    }
    // "a\" alone names nothing below "a", so {"a\"} gives nullopt, while {"a\x", "a"} gives "a".
    // An empty list also gives nullopt.
    if (separator != std::string::npos && separator + 1 < name.size()) somethingBelow = true;
  }
  // "." and ".." name no folder of the archive's own; extraction refuses such names anyway.
  if (!top || !somethingBelow || top->empty() || *top == "." || *top == "..") {
    return std::nullopt;
  }
  return top;
}

std::string FirstFreePath(const std::string& folder, const std::string& stem,
                          const std::string& extension, const PathProbe& probe) {
  std::string candidate = platform::JoinPath(folder, stem + extension);
  // Example: "f" taken and "f(1)" free gives folder/f(1). Numbers 1 to 9999 are tried; once all
  // are taken the result is empty.
  for (int number = 1; probe.exists(candidate); ++number) {
    if (number >= kMostNumbers) return {};
    std::string numbered = stem;
    numbered.append("(").append(std::to_string(number)).append(")").append(extension);
    candidate = platform::JoinPath(folder, numbered);
  }
  return candidate;
}

std::string ExtractionFolder(const std::string& archivePath,
                             const std::vector<std::string>& entryNames, ExtractPlace place,
                             const PathProbe& probe) {
  std::string folder = platform::ParentFolder(archivePath);
  const std::string base = ArchiveBaseName(platform::LastLevel(archivePath));
  // An existing folder counts as usable: extraction goes into it rather than into a numbered
  // sibling. Only a non-folder in the way forces a new name.
  const auto usable = [&probe](const std::string& path) {
    return !probe.exists(path) || probe.isFolder(path);
  };
  if (place == ExtractPlace::Here) {
    // Here extracts into the archive's own folder only when all entries sit under one top folder
    // that can be used; otherwise both places fall back to a free folder named after the archive.
    if (const std::optional<std::string> top = SharedTopFolder(entryNames);
        top && usable(platform::JoinPath(folder, *top))) {
      return folder;
    }
  } else if (std::string named = platform::JoinPath(folder, base); usable(named)) {
    return named;
  }
  return FirstFreePath(folder, base, "", probe);
}

std::string CompressAsArchivePath(const std::vector<std::string>& items, const PathProbe& probe) {
  if (items.empty()) return {};
  const std::string& first = items.front();
  const std::string folder = platform::ParentFolder(first);
  std::string name;
  if (items.size() == 1) {
    name = platform::LastLevel(first);
    // A single folder keeps its full name; a single file loses its last extension, so "/d/a.txt"
    // gives "/d/a.tvk", or "/d/a(1).tvk" when that is taken.
    if (!probe.isFolder(first)) name = WithoutLastExtension(name);
  } else {
    // Several items are named after the folder of the first one: "/d/x" and "/d/y" give
    // "/d/d.tvk".
    name = platform::LastLevel(folder);  // "" for the root
  }
  if (name.empty()) return {};
  return FirstFreePath(folder, name, ".tvk", probe);
}

Outcome ExtractArchivesInPlace(AppContext& context, ExtractInPlaceRequest request,
                               const OperationSeams& seams, std::vector<std::string>* folders) {
  Outcome whole;
  bool failed = false;
  bool cancelled = false;
  const PathProbe probe = DiskProbe();
  const std::size_t count = request.archives.size();
  for (std::size_t index = 0; index < count && !cancelled; ++index) {
    const std::string& archive = request.archives[index];
    std::vector<std::string> names;
    // A listing failure keeps its messages, marks the run failed and goes on with the next
    // archive.
    if (Status listed = ListEntryNames(context, archive, names); !listed) {
      for (Message& message : std::move(listed).TakeMessages()) {
        whole.messages.push_back(std::move(message));
      }
      failed = true;
      continue;
    }
    ExtractRequest extract;
    extract.archivePath = archive;
    extract.password = request.password;
    extract.passwordIsFinal = request.passwordIsFinal;
    extract.askBeforeOverwrite = request.askBeforeOverwrite;
    extract.targetFolder = ExtractionFolder(archive, names, request.place, probe);
    if (extract.targetFolder.empty()) {
      // Every numbered name is taken: the folder cannot be made.
      const std::string named = platform::JoinPath(platform::ParentFolder(archive),
                                                   ArchiveBaseName(platform::LastLevel(archive)));
      // The message names the unnumbered folder, since no numbered one could be chosen.
      whole.messages.push_back(Message{ErrorCode::ExtractCreateFolder, {named}});
      failed = true;
      continue;
    }

    // The slice sits in this loop pass so the pointer handed in archiveSeams stays valid for the
    // whole extraction.
    std::optional<SliceProgress> slice;
    OperationSeams archiveSeams = seams;
    if (seams.progress != nullptr)
      archiveSeams.progress = &slice.emplace(*seams.progress, index, count);
    // Copied before extract is moved into the call.
    const std::string target = extract.targetFolder;
    Outcome one = ExtractWholeArchive(context, std::move(extract), archiveSeams);
    const bool extracted = one.kind == OutcomeKind::Done || one.kind == OutcomeKind::Cancelled;
    // A Cancelled extraction still counts: its folder is reported along with the Done ones.
    if (folders != nullptr && extracted) folders->push_back(target);
    for (Message& message : one.messages) whole.messages.push_back(std::move(message));
    switch (one.kind) {
      case OutcomeKind::Done:
        break;
      case OutcomeKind::Failed:
        failed = true;
        break;
      case OutcomeKind::Cancelled:
        // Cancelling ends the loop through its condition, so later archives are not tried.
        cancelled = true;
        break;
      case OutcomeKind::Interrupted:
        whole.kind = OutcomeKind::Interrupted;
        // An interrupt returns at once with the messages so far; the kind checks below are
        // skipped.
        return whole;
    }
  }
  // Any failure outweighs a cancel, which outweighs Done.
  whole.kind = failed      ? OutcomeKind::Failed
               : cancelled ? OutcomeKind::Cancelled
                           : OutcomeKind::Done;
  return whole;
}

}  // namespace tovask
