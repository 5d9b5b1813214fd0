/*
 * Hands out fresh numbered folders inside one held run folder and derives the paths of extracted
 * copies below them. NewFolder makes the run folder on first use through
 * platform::CreateHeldFolder, keeps it in held_ and root_, makes it again when it has gone, and
 * counts next_ upward so a number is never tried twice; the destructor removes root_ with
 * everything below it. ExtractedPath, OpenableCopy and DraggedPaths only build and check paths
 * below a folder that NewFolder gave.
 */
#include "app/temporary_copies.h"

#include <unordered_set>
#include <utility>

#include "archive/entry_names.h"
#include "core/message_codes.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/temporary_folders.h"

namespace tovask {
namespace {

constexpr std::string_view kRunFolderPrefix = "tovask-";
// A numbered level that exists already (something else wrote into the folder) is passed by;
// this many in a row end the attempt.
constexpr unsigned kAttempts = 100;

// Each failure reports ExtractCreateFolder with the one folder path as its argument.
Status Failed(const std::string& folder) { return {ErrorCode::ExtractCreateFolder, {folder}}; }

}  // namespace

TemporaryCopies::TemporaryCopies(std::string parent) : parent_(std::move(parent)) {}

TemporaryCopies::~TemporaryCopies() {
  // The result is dropped, since a destructor has no way to report it.
  if (!root_.empty()) (void)platform::RemoveTree(root_);
}

int RemoveLeftoverCopies(std::string parent) {
  if (parent.empty()) parent = platform::TemporaryFilesFolder();
  return platform::RemoveUnheldFolders(parent, kRunFolderPrefix);
}

Status TemporaryCopies::NewFolder(std::string& folder) {
  // A run folder removed from outside is forgotten together with its hold, so the branch below
  // makes a new one instead of numbering into a missing parent.
  if (!root_.empty() && !platform::FolderExists(root_)) {
    root_.clear();
    held_.reset();
  }
  if (root_.empty()) {
    if (parent_.empty()) parent_ = platform::TemporaryFilesFolder();
    held_ = platform::CreateHeldFolder(parent_, kRunFolderPrefix);
    if (!held_) {
      // No real name was made, so the failure names the pattern with XXXXXX.
      return Failed(platform::JoinPath(parent_, std::string(kRunFolderPrefix) + "XXXXXX"));
    }
    root_ = held_->path();
  }
  folder.clear();
  std::string tried;
  for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
    // next_ advances even on a failed try, so a number is never tried twice in one run.
    tried = platform::JoinPath(root_, std::to_string(next_++));
    if (platform::CreatePrivateFolder(tried)) {
      folder = std::move(tried);
      return {};
    }
    // A name that already exists is a collision and the next number is tried; a failure with
    // nothing there is a real error, so the loop ends with that path.
    if (!platform::PathExists(tried)) break;
  }
  return Failed(tried);
}

std::string ExtractedPath(std::string_view folder, std::string_view entryName) {
  return platform::JoinPath(folder, EntryNameToNative(entryName));
}

std::optional<std::string> OpenableCopy(std::string_view folder, std::string_view entryName) {
  std::string path = ExtractedPath(folder, entryName);
  const std::optional<platform::FileInfo> info = platform::StatPath(path);
  // Only a regular file that is not a link is offered; a folder or a link at that name gives
  // nullopt.
  if (!info || !info->isRegular || info->isLink) return std::nullopt;
  // A copy left writable still opens: read-only is a courtesy, not a condition.
  (void)platform::SetReadOnly(path, true);
  return path;
}

std::vector<std::string> DraggedPaths(std::string_view folder,
                                      const std::vector<std::string>& entryNames) {
  std::vector<std::string> paths;
  std::unordered_set<std::string_view> seen;  // first levels, viewing into entryNames
  for (const std::string& name : entryNames) {
    // Without a "\" find gives npos and substr keeps the whole name; "docs\a.txt" and "docs\b.txt"
    // both give "docs".
    const std::string_view first = std::string_view(name).substr(0, name.find('\\'));
    // The views point into entryNames, which outlive this call, so no copies are needed.
    if (!seen.insert(first).second) continue;
    std::string path = ExtractedPath(folder, first);
    // A first level that extraction did not write is left out.
    if (platform::PathExists(path)) paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace tovask
