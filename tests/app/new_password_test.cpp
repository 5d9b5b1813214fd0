// A new password typed twice: the answers of a scripted typist, and what is said between.
#include "app/new_password.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovask {
namespace {

// AskNewPassword asks with the first prompt, then the second. When the two answers differ it tells
// the "again" text and asks again, for three rounds at most, then tells that no password was set
// and returns nullopt. An answer of nullopt ends the run at once, with nothing told.
TEST(NewPasswordTest, TypedTwiceMismatchesAskAgainThreeRoundsAtMost) {
  using Typed = std::vector<std::optional<std::string>>;
  struct Case {
    const char* what;
    Typed typed;
    std::optional<std::string> result;
    std::string transcript;  // prompts as "?p"/"?a", tells as "!", in order
  };
  const std::string differ = "!the two passwords differ; type the password again";
  const Case cases[] = {
      {"equal at once", {"pw", "pw"}, "pw", "?p?a"},
      {"a mismatch, then equal", {"pw", "pW", "pw2", "pw2"}, "pw2", "?p?a" + differ + "?p?a"},
      {"three mismatches",
       {"a", "b", "c", "d", "e", "f"},
       std::nullopt,
       "?p?a" + differ + "?p?a" + differ + "?p?a!the two passwords differ; no password was set"},
      {"input ends at the second", {"pw", std::nullopt}, std::nullopt, "?p?a"},
      {"input ends at once", {std::nullopt}, std::nullopt, "?p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t next = 0;
    std::string transcript;
    const auto result = AskNewPassword(
        [&](const std::string& prompt) -> std::optional<std::string> {
          // The prompt "P" is recorded as the first question, and any other prompt as the second.
          transcript += prompt == "P" ? "?p" : "?a";
          // Once the scripted answers are used up, the typist answers nullopt, as at the end of
          // input.
          return next < c.typed.size() ? c.typed[next++] : std::nullopt;
        },
        [&](const std::string& text) { transcript += "!" + text; }, "P", "A");
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(transcript, c.transcript);
  }
}

}  // namespace
}  // namespace tovask
