// The names of temporary files and folders made beside a target, the same on every system.
// Private to platform/. Pure functions of their arguments but TemporaryPathsIn: any thread.
// (temporary_names.cpp also holds RemoveStaleTemporaries of file_handle.h, written with these names
// alone.)
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovask::platform {

// The part of a target's name kept in the name of a temporary file made for it: at most 200
// bytes, cut on a UTF-8 character boundary, so that a hidden prefix and a random suffix still
// fit the limit of one level (255 bytes on POSIX; 255 UTF-16 units on Windows, which 247
// bytes of UTF-8 never exceed) and the name stays as readable as the target's own.
[[nodiscard]] std::string_view TemporaryNameBase(std::string_view targetName);

// name is prefix followed by exactly six letters and digits: a name mkstemp, mkostemp or
// mkdtemp made from prefix + "XXXXXX", or one made with win32::RandomSuffix.
[[nodiscard]] bool IsTemporaryName(std::string_view name, std::string_view prefix);

// The paths of the entries of folder whose names are temporary names made from prefix
// (IsTemporaryName); none when the folder cannot be listed. Reads the folder: not pure.
[[nodiscard]] std::vector<std::string> TemporaryPathsIn(const std::string& folder,
                                                        std::string_view prefix);

}  // namespace tovask::platform
