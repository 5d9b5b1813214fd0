// A password read from a pipe instead of a console: byte by byte, one line per call, and the
// end of the pipe as the end of the input.
#include "platform/terminal.h"

#include <windows.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tovask::platform {
namespace {

// Standard input is a pipe holding text whose writer has gone, for the test's lifetime.
class PipedInput {
 public:
  explicit PipedInput(std::string_view text) : saved_(::GetStdHandle(STD_INPUT_HANDLE)) {
    HANDLE write = nullptr;
    EXPECT_TRUE(::CreatePipe(&read_, &write, nullptr, 65536));
    DWORD written = 0;
    EXPECT_TRUE(
        ::WriteFile(write, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    ::CloseHandle(write);
    ::SetStdHandle(STD_INPUT_HANDLE, read_);
  }
  ~PipedInput() {
    ::SetStdHandle(STD_INPUT_HANDLE, saved_);
    ::CloseHandle(read_);
  }
  PipedInput(const PipedInput&) = delete;
  PipedInput& operator=(const PipedInput&) = delete;

 private:
  HANDLE saved_;
  HANDLE read_ = nullptr;
};

TEST(WindowsTerminalTest, LinesFromAPipe) {
  const struct {
    std::string_view input;
    std::optional<std::string> first;
    std::optional<std::string> second;
  } cases[] = {
      {"secret\r\nnext\n", "secret", "next"},
      {"密码\nlast", "密码", "last"},  // a line cut short by the end still counts
      {"\n\n", "", ""},
      {"", std::nullopt, std::nullopt},
      {"only\n", "only", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.input)));
    const PipedInput input(c.input);
    EXPECT_FALSE(StdinIsTerminal());
    EXPECT_EQ(ReadLineWithoutEcho(), c.first);
    EXPECT_EQ(ReadLineWithoutEcho(), c.second);
  }
}

}  // namespace
}  // namespace tovask::platform
