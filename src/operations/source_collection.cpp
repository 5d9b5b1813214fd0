#include "operations/source_collection.h"

#include <cstdint>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "archive/entry_names.h"
#include "core/message_codes.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tovask {
namespace {

using platform::kSeparator;

// Identity of a real folder, whatever path reached it.
using FolderId = std::pair<std::uint64_t, std::uint64_t>;  // device, inode

// The entry name of a native relative path, or "" when an entry cannot hold it so that
// extraction gives the same file back.
std::string EntryNameOf(std::string_view relative) {
  std::string name;
  name.reserve(relative.size());
  for (char c : relative) {
    if (c == kSeparator) {
      name.push_back('\\');
      continue;
    }
    // "\" in a level (where it is not the separator) would become a level separator inside
    // the archive, and entries with "?" are skipped by extraction.
    if (c == '\\' || c == '?') return "";
    name.push_back(c);
  }
  return IsSafeEntryName(name) ? name : "";
}

// A folder path as messages show it: without a closing separator ("Data/" given as a source).
std::string FolderForMessage(const std::string& folder) {
  return std::string(platform::WithoutClosingSeparators(folder));
}

// The permission bits extraction gives a file: those a new file gets, without the write bits
// when the entry is read-only.
unsigned RestoredPermissions(unsigned permissions, unsigned creationMask) {
  unsigned restored = 0666u & ~creationMask;
  if ((permissions & 0200u) == 0) restored &= ~0222u;
  return restored;
}

bool Skipped(const std::vector<FileIdentity>& skipFiles, const platform::FileInfo& info) {
  const FileIdentity identity{info.device, info.inode};
  for (const FileIdentity& skip : skipFiles) {
    if (skip == identity) return true;
  }
  return false;
}

// Counts what an archive cannot keep of one collected file.
void CountKept(const platform::FileInfo& info, unsigned creationMask, SourceReport& report) {
  report.bytes += info.size;
  if ((info.permissions & 0111u) != 0) ++report.executable;
  if ((RestoredPermissions(info.permissions, creationMask) & ~info.permissions) != 0) {
    ++report.narrowPermissions;
  }
  if (info.isLink) ++report.links;
}

class FolderWalker {
 public:
  FolderWalker(ProgressSink* events, std::vector<std::string>& walkList,
               const std::vector<FileIdentity>& skipFiles, unsigned creationMask,
               SourceReport& report)
      : events_(events),
        walkList_(walkList),
        skipFiles_(skipFiles),
        creationMask_(creationMask),
        report_(report) {}

  // Appends the files below root to the walk list in walk order.
  Status Walk(const std::string& root, const platform::FileInfo& rootInfo) {
    // Depth first with an explicit stack (a deep tree cannot exhaust the call stack).
    // Subfolders are pushed in reverse order so they come off in sorted order; the
    // visited check happens when a folder is taken, as a recursive walk would do it.
    std::vector<std::pair<std::string, FolderId>> pending;
    pending.emplace_back(root, FolderId{rootInfo.device, rootInfo.inode});
    while (!pending.empty()) {
      auto [folder, id] = std::move(pending.back());
      pending.pop_back();
      if (!visited_.insert(id).second) continue;  // reached again through a link
      if (events_ != nullptr && !events_->ProcessEvents()) return ErrorCode::Interrupted;
      const auto names = platform::ListFolder(folder);
      if (!names) return {ErrorCode::FolderUnreadable, {FolderForMessage(folder)}};
      const std::size_t filesBefore = walkList_.size();
      std::vector<std::pair<std::string, FolderId>> subfolders;
      for (const std::string& name : *names) {
        std::string path = platform::JoinPath(folder, name);
        const auto info = platform::StatPath(path);
        if (!info) continue;  // a dangling link, or gone since the listing
        if (info->isRegular) {
          if (Skipped(skipFiles_, *info)) {
            ++report_.skippedArchives;
            continue;
          }
          CountKept(*info, creationMask_, report_);
          walkList_.push_back(std::move(path));
        } else if (info->isDirectory && name.front() != '.') {
          if (info->isLink) ++report_.links;
          subfolders.emplace_back(std::move(path), FolderId{info->device, info->inode});
        } else if (info->isDirectory) {
          ++report_.dotFolders;  // never walked: said in the notice, not lost silently
        } else {
          ++report_.specialFiles;  // a FIFO, socket or device has no content to store
        }
      }
      walked_.emplace_back(FolderForMessage(folder), walkList_.size() > filesBefore);
      for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
        pending.push_back(std::move(*it));
      }
    }
    CountEmptyFolders();
    return {};
  }

 private:
  // Every walked folder below which no file was collected: a folder holding a file marks it
  // and its walked ancestors.
  void CountEmptyFolders() {
    std::unordered_set<std::string_view> holding;
    for (const auto& [folder, holdsFiles] : walked_) {
      if (!holdsFiles) continue;
      std::string_view level = folder;
      while (holding.insert(level).second) {
        const std::size_t cut = level.rfind(kSeparator);
        if (cut == std::string_view::npos) break;
        level = level.substr(0, cut == 0 ? 1 : cut);  // the root stays the root
      }
    }
    for (const auto& walked : walked_) {
      if (holding.count(std::string_view(walked.first)) == 0) ++report_.emptyFolders;
    }
    walked_.clear();
  }

  ProgressSink* events_;
  std::vector<std::string>& walkList_;
  const std::vector<FileIdentity>& skipFiles_;
  const unsigned creationMask_;
  SourceReport& report_;
  std::set<FolderId> visited_;
  // Each walked folder (without a closing separator), whether it holds a file itself.
  std::vector<std::pair<std::string, bool>> walked_;
};

Status CollectInto(const std::vector<std::string>& sources, SourceSet& set, ProgressSink* events,
                   const std::vector<FileIdentity>& skipFiles) {
  const unsigned creationMask = platform::CreationMask();
  Status refusedNames;
  // Records one collected file, or reports why its name cannot be stored.
  auto add = [&](std::string fullPath, std::string_view relative) {
    std::string name = EntryNameOf(relative);
    if (name.empty()) {
      refusedNames.Add(ErrorCode::NameNotStorable, {std::move(fullPath)});
      return;
    }
    set.relativeNames.push_back(std::move(name));
    set.fullPaths.push_back(std::move(fullPath));
  };

  std::vector<std::string> walkList;
  for (const std::string& given : sources) {
    if (!platform::IsAbsolutePath(given)) {
      return refusedNames.Add(ErrorCode::PathNotAbsolute, {given});
    }
    // Callers hand over normal paths already; normalising again is cheap and keeps a source
    // such as "/." or "/a//" from cutting names into an empty or a "." first level.
    const std::string source = platform::AbsoluteNormalPath(given, "");
    const auto info = platform::StatPath(source);
    if (!info) return refusedNames.Add(ErrorCode::SourceMissing, {source});
    if (info->isDirectory) {
      // Characters to cut from each found path: all of a source that ends with the
      // separator (names start inside it), otherwise up to its last separator (the
      // folder's own name stays the first level).
      const std::size_t cut = source.size() - platform::FileName(source).size();
      walkList.clear();
      FolderWalker walker(events, walkList, skipFiles, creationMask, set.report);
      if (Status walked = walker.Walk(source, *info); !walked) {
        return refusedNames.Add(std::move(walked));
      }
      for (std::string& path : walkList) {
        const std::string relative = path.substr(cut);
        add(std::move(path), relative);
      }
      walkList.clear();
    } else if (info->isRegular) {
      if (Skipped(skipFiles, *info)) {
        ++set.report.skippedArchives;
        continue;
      }
      CountKept(*info, creationMask, set.report);
      add(source, platform::FileName(source));
    } else {
      // A FIFO, socket or device given as a source has no content to store: it is passed
      // over as the walk passes over them.
      ++set.report.specialFiles;
    }
  }
  return refusedNames;
}

}  // namespace

Status CollectSources(const std::vector<std::string>& sources, SourceSet& set, ProgressSink* events,
                      const std::vector<FileIdentity>& skipFiles) {
  set = SourceSet{};
  Status status = CollectInto(sources, set, events, skipFiles);
  if (!status) {
    set = SourceSet{};
    return status;
  }
  set.count = static_cast<int>(set.fullPaths.size());
  set.report.files = set.count;
  return status;
}

}  // namespace tovask
