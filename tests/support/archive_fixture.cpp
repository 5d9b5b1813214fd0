/*
 * Flattens an index into one vector per field, each in entry order, so a test compares a whole
 * column at once, and lists the archive folder by name.
 */
#include "support/archive_fixture.h"

#include <algorithm>
#include <filesystem>

namespace tovask::testing {

std::vector<std::string> Paths(const ArchiveIndex& index) {
  std::vector<std::string> paths;
  for (const IndexEntry& entry : index.entries) paths.push_back(entry.path);
  return paths;
}

std::vector<std::int32_t> StoredSizes(const ArchiveIndex& index) {
  std::vector<std::int32_t> sizes;
  for (const IndexEntry& entry : index.entries) sizes.push_back(entry.storedSize);
  return sizes;
}

std::vector<std::int32_t> DataOffsets(const ArchiveIndex& index) {
  std::vector<std::int32_t> offsets;
  for (const IndexEntry& entry : index.entries) offsets.push_back(entry.dataOffset);
  return offsets;
}

std::vector<std::string> ArchiveFixture::WorkFolderNames() const {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(work.path())) {
    names.push_back(item.path().filename().string());
  }
  // directory_iterator yields entries in no set order; sorting makes the list comparable with a
  // fixed expected one.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tovask::testing
