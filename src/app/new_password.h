// AskNewPassword: a new password typed twice, as a terminal asks it (tvk create -e, add -e,
// encrypt). The asking is injected, so the rule is the same whoever types.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tovask {

// ask shows a prompt and gives the line typed, or nullopt (end of input, an interrupt); tell
// shows a line of text. The password is asked with prompt, then again with again; when the two
// differ, tell says so and both are asked anew, at most kNewPasswordRounds times. nullopt when
// ask gave nothing or every round differed (tell has said which).
inline constexpr int kNewPasswordRounds = 3;
[[nodiscard]] std::optional<std::string> AskNewPassword(
    const std::function<std::optional<std::string>(const std::string&)>& ask,
    const std::function<void(const std::string&)>& tell, const std::string& prompt,
    const std::string& again);

}  // namespace tovask
