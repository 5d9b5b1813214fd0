// Status: what a step that can fail gives back: ok, or the messages that say why, in the order
// recorded. A message is a code and its arguments (message_codes.h); its text is made only when
// someone shows it (messages.h), never at the failure site.
//
// A run that goes on after a failure (extraction skips a file and takes the next) keeps one
// Status as its log and adds to it; ok() then says that nothing has been recorded yet. A value
// type: workers may record into statuses of their own and hand them to the thread that owns
// the run's log.
#pragma once

#include <utility>
#include <vector>

#include "core/message_codes.h"

namespace tovask {

class [[nodiscard]] Status {
 public:
  Status() = default;  // ok
  Status(ErrorCode code,
         std::vector<MessageArg> args = {}) {  // NOLINT(google-explicit-constructor)
    Add(code, std::move(args));
  }

  [[nodiscard]] bool ok() const { return messages_.empty(); }
  explicit operator bool() const { return ok(); }

  // Appends one message, or every message of other, after those already recorded.
  Status& Add(ErrorCode code, std::vector<MessageArg> args = {}) {
    messages_.push_back(Message{code, std::move(args)});
    return *this;
  }
  Status& Add(Status&& other) {
    for (Message& message : other.messages_) messages_.push_back(std::move(message));
    other.messages_.clear();
    return *this;
  }

  // Appends step's messages and tells whether step was ok: how a run that keeps one log takes
  // the status of each step it runs.
  [[nodiscard]] bool Absorb(Status&& step) {
    const bool succeeded = step.ok();
    Add(std::move(step));
    return succeeded;
  }

  [[nodiscard]] const std::vector<Message>& messages() const { return messages_; }
  [[nodiscard]] std::vector<Message> TakeMessages() && { return std::move(messages_); }

 private:
  std::vector<Message> messages_;
};

}  // namespace tovask
