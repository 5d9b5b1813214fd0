#include "app/main_window_state.h"

#include <array>
#include <utility>

#include "app/list_presentation.h"
#include "core/display_text.h"
#include "core/messages.h"
#include "platform/paths.h"

namespace tovask {

MainWindowState RefreshMainWindow(AppContext& context, std::optional<ArchiveListing>& shown,
                                  const ArchiveLister& list) {
  MainWindowState state;
  state.caption = std::string(kProductName);
  if (context.currentArchivePath.empty()) return state;

  // The old listing goes whatever the outcome (replaced, or dropped on a failure): dropped
  // first, its memory serves the new one and the two are never held at once.
  shown.reset();
  ArchiveListing listing;
  if (const Status listed = list(context, context.currentArchivePath, listing); !listed) {
    // No archive is current any more: show the no-archive presentation rather than the
    // figures and commands of an archive that is gone, and drop the old listing so that the
    // information window cannot show another archive's figures under no name.
    state.errorText = LogText(context, listed.messages());
    state.listCleared = true;
    context.currentArchivePath.clear();
    return state;
  }

  const std::array<std::string, 5> figures = SummaryTexts(listing.summary);
  const bool foreign = listing.readOnlyFormat;
  shown = std::move(listing);
  state.caption =
      EscapeControlCharacters(context.currentArchivePath).append(" - ").append(kProductName);
  state.statusText =
      figures[0] + "版压缩包，共" + figures[1] + "个文件，合计" + figures[2] + "字节。";
  state.archiveCommandsEnabled = true;
  state.changeCommandsEnabled = !foreign;
  state.convertEnabled = foreign;
  if (foreign) {
    state.readOnlyNotice =
        MessageText(context, Message{ErrorCode::ReadOnlyFormat, {context.currentArchivePath}});
    state.statusText = MessageText(
        context,
        Message{ErrorCode::ReadOnlyFormat, {platform::FileName(context.currentArchivePath)}});
  }
  return state;
}

}  // namespace tovask
