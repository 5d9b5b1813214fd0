// A fresh folder in the user's temporary folder per test, and plain Win32 helpers that make
// and inspect files beside the platform layer, so a test does not check the layer by itself.
#pragma once

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/temporary_folders.h"
#include "platform/win32/win32_util.h"

namespace tovask::platform::win32 {

class TestFolder {
 public:
  TestFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    path_ = Narrow(std::wstring_view(temp, length)) + "tvk-test-" + RandomSuffix();
    EXPECT_TRUE(::CreateDirectoryW(Widen(path_).c_str(), nullptr)) << path_;
  }
  ~TestFolder() { (void)RemoveTree(path_); }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string operator/(const std::string& name) const {
    return JoinPath(path_, name);
  }

 private:
  std::string path_;
};

// Writes content to a new or existing file at path by CreateFileW.
inline void Put(const std::string& path, const std::string& content) {
  const UniqueHandle file(::CreateFileW(ExtendedPath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file.valid()) << path << " error " << ::GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written,
                          nullptr));
}

// The content of path by ReadWholeFile, "<unreadable>" when it fails.
inline std::string ReadText(const std::string& path) {
  const std::optional<Bytes> bytes = ReadWholeFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<unreadable>";
}

// The attributes of path itself (links not followed); INVALID_FILE_ATTRIBUTES when missing.
inline DWORD AttributesOf(const std::string& path) {
  return ::GetFileAttributesW(ExtendedPath(path).c_str());
}

}  // namespace tovask::platform::win32
