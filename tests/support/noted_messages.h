// What the step or the operation a test just ran recorded, kept for assertions on its messages:
// their codes, and the error log they make (rendered with the test's context).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/app_context.h"
#include "core/messages.h"
#include "core/operation.h"
#include "core/status.h"
#include "platform/paths.h"

namespace tovask::testing {

// The codes of recorded messages, in order.
[[nodiscard]] inline std::vector<int> CodesOf(const std::vector<Message>& messages) {
  std::vector<int> codes;
  for (const Message& message : messages) codes.push_back(CodeNumber(message.code));
  return codes;
}
[[nodiscard]] inline std::vector<int> CodesOf(const Status& status) {
  return CodesOf(status.messages());
}
[[nodiscard]] inline std::vector<int> CodesOf(const Outcome& outcome) {
  return CodesOf(outcome.messages);
}

// A path as the messages that show paths show it: in ASCII upper case where the system's paths
// ignore case (Windows), as it is elsewhere, where upper case would name another file. The
// tests' own upper-casing, so that a wrong one in the engine shows.
[[nodiscard]] inline std::string ShownPath(std::string path) {
  if constexpr (platform::kPathsIgnoreCase) {
    for (char& c : path) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return path;
}

class NotedMessages {
 public:
  explicit NotedMessages(const AppContext& context) : context_(context) {}

  // Keeps what the step (or the operation) recorded; true when it recorded nothing (for an
  // outcome: when it is Done).
  bool Note(Status status) {
    last_ = std::move(status).TakeMessages();
    return last_.empty();
  }
  bool Note(const Outcome& outcome) {
    last_ = outcome.messages;
    return outcome.done();
  }
  // The codes of the messages last noted, and the error log they make.
  [[nodiscard]] std::vector<int> Codes() const { return CodesOf(last_); }
  [[nodiscard]] std::string Log() const { return LogText(context_, last_); }

 private:
  const AppContext& context_;
  std::vector<Message> last_;
};

}  // namespace tovask::testing
