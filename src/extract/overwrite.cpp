/*
 * Settles a typed rename answer for the overwrite question and builds a numbered name for an
 * entry, both checking names only through the caller's exists function.
 */
#include "extract/overwrite.h"

#include <utility>

#include "platform/paths.h"

namespace tovask {
namespace {

constexpr int kMaxNumberingTries = 10000;

}  // namespace

RenameStep DecideRename(OverwritePrompt& prompt, const std::string& typedName,
                        std::string* candidate,
                        const std::function<bool(const std::string&)>& exists) {
  if (typedName.empty()) return RenameStep::NoAnswer;
  std::string path = platform::SiblingPath(prompt.existingPath, typedName);
  const bool taken = exists(path);
  if (candidate != nullptr) *candidate = std::move(path);
  // A taken name leaves the prompt's answer untouched, so the caller can show the candidate path
  // and ask again.
  if (taken) return RenameStep::ShowCandidate;
  prompt.answer = AnswerRename;
  prompt.newName = typedName;
  return RenameStep::Answered;
}

std::string NumberedName(const std::string& entryName,
                         const std::function<bool(const std::string&)>& exists) {
  std::string name = entryName;
  for (int n = 1; n <= kMaxNumberingTries; ++n) {
    const std::size_t dot = name.rfind('.');
    const std::size_t at = dot == std::string::npos ? 0 : dot;
    name.insert(at, std::string("(").append(std::to_string(n)).append(")"));
    if (!exists(name)) return name;
  }
  // An empty string means no free numbered name was found within the try limit.
  return std::string();
}

}  // namespace tovask
