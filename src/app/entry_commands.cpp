/*
 * Runs a rename or a password change on context.currentArchivePath and turns the outcome into what
 * the window needs: whether to accept the edit, and otherwise the error log text with its title.
 */
#include "app/entry_commands.h"

#include "operations/entry_edits.h"

namespace tovask {

EntryCommandResult CommitRename(AppContext& context, const std::string& oldName,
                                const std::string& newName) {
  EntryCommandResult result;
  const Outcome outcome =
      RenameEntry(context, RenameRequest{context.currentArchivePath, oldName, newName});
  // Only Done accepts a rename; unlike SetPasswordCommand, a Cancelled rename is refused and its
  // log shown.
  result.accepted = outcome.done();
  if (!result.accepted) {
    result.errorText = outcome.LogText(context);
    result.errorTitle = kRenameFailedTitle;
  }
  return result;
}

EntryCommandResult SetPasswordCommand(AppContext& context, const std::vector<std::string>& names,
                                      PasswordPrompt& prompt) {
  EntryCommandResult result;
  // The caller's prompt is the only seam set, so the encryption reports no progress and asks no
  // overwrite question.
  OperationSeams seams;
  seams.password = &prompt;
  const Outcome outcome =
      EncryptEntries(context, EncryptRequest{context.currentArchivePath, "", names}, seams);
  // A cancelled prompt wrote nothing and is no failure: the list is reloaded all the same.
  result.accepted = outcome.kind == OutcomeKind::Done || outcome.kind == OutcomeKind::Cancelled;
  if (!result.accepted) {
    result.errorText = outcome.LogText(context);
    result.errorTitle = kSetPasswordFailedTitle;
  }
  return result;
}

}  // namespace tovask
