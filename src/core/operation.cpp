/*
 * Renders an outcome's messages as log text, passes progress on while remembering an interrupt,
 * and turns a finished run's status into its outcome kind.
 */
#include "core/operation.h"

#include <utility>

#include "core/messages.h"

namespace tovask {

std::string Outcome::LogText(const AppContext& context) const {
  return tovask::LogText(context, messages);
}

// After the first false answer, the sink is never called again, and every later report also
// answers false.
bool InterruptWatch::Report(int percent, const std::string& text) {
  if (!interrupted_ && watched_ != nullptr && !watched_->Report(percent, text)) {
    interrupted_ = true;
  }
  return !interrupted_;
}

bool InterruptWatch::ProcessEvents() {
  if (!interrupted_ && watched_ != nullptr && !watched_->ProcessEvents()) interrupted_ = true;
  return !interrupted_;
}

// Interrupted takes precedence over Cancelled, and Cancelled over Failed; the messages are kept
// for every kind.
Outcome OutcomeOf(Status log, const InterruptWatch& watch, bool cancelled) {
  Outcome outcome;
  outcome.messages = std::move(log).TakeMessages();
  if (watch.interrupted()) {
    outcome.kind = OutcomeKind::Interrupted;
  } else if (cancelled) {
    outcome.kind = OutcomeKind::Cancelled;
  } else if (!outcome.messages.empty()) {
    outcome.kind = OutcomeKind::Failed;
  }
  return outcome;
}

}  // namespace tovask
