// The overwrite question's decisions: the rename prompt's outcome and automatic numbering. The
// question itself (OverwritePrompt, OverwriteQuestion, the seven answers) is one of the
// operations' seams in core/prompts.h; the windows (or terminal prompts) that ask, and the
// texts they show, are outside the engine.
#pragma once

#include <functional>
#include <string>

#include "core/prompts.h"

namespace tovask {

// What a typed rename name leads to.
enum class RenameStep {
  NoAnswer,       // empty name: the window stays open without an answer
  ShowCandidate,  // a file with that name exists: show its details, stay open
  Answered,       // answer := AnswerRename, newName := the name; close
};
// The rename button's logic for a name typed in the rename prompt. candidate receives the
// existing path's folder + typedName.
[[nodiscard]] RenameStep DecideRename(OverwritePrompt& prompt, const std::string& typedName,
                                      std::string* candidate,
                                      const std::function<bool(const std::string&)>& exists);

// Automatic numbering for "rename all": before the last "." of the whole relative name (or in
// front when there is none) insert "(n)", n = 1, 2, ..., on the name just built, until
// exists(candidate) is false. "a.txt" -> "a(1).txt" -> "a(1)(2).txt"; "docs.old\readme" ->
// "docs(1).old\readme"; "readme" -> "(1)readme". Gives up (returns "") after 10000 tries.
[[nodiscard]] std::string NumberedName(const std::string& entryName,
                                       const std::function<bool(const std::string&)>& exists);

}  // namespace tovask
