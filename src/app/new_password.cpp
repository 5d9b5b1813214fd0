/*
 * Asks for a new password twice through the injected ask and tell callbacks, repeating the pair on
 * a mismatch for at most kNewPasswordRounds rounds.
 */
#include "app/new_password.h"

namespace tovask {

std::optional<std::string> AskNewPassword(
    const std::function<std::optional<std::string>(const std::string&)>& ask,
    const std::function<void(const std::string&)>& tell, const std::string& prompt,
    const std::string& again) {
  for (int round = 1; round <= kNewPasswordRounds; ++round) {
    std::optional<std::string> first = ask(prompt);
    // Giving up at either prompt ends the whole question at once, with no further round.
    if (!first) return std::nullopt;
    const std::optional<std::string> second = ask(again);
    if (!second) return std::nullopt;
    if (*first == *second) return first;
    tell(round < kNewPasswordRounds ? "the two passwords differ; type the password again"
                                    : "the two passwords differ; no password was set");
  }
  return std::nullopt;
}

}  // namespace tovask
