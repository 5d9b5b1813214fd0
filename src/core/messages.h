// The message catalogue: numbered error and prompt texts from the editable message file
// (MessageFilePath, startup.h). Lookups see the file as it is then, so an edit, a replacement
// or a removal takes effect without a restart; the parsed file is kept in the context
// (AppContext::messageFile, message_file_cache.h says exactly when it is looked at again).
//
// Failures are recorded as codes and arguments (status.h) and rendered here only when they are
// shown, so a run that succeeds never looks a message up.
//
// Threads: every lookup refreshes that cache, so calls on one context must come from one
// thread (the desktop program's UI thread, which runs the operations); contexts of their own
// on other threads are independent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.h"
#include "core/message_codes.h"
#include "platform/bytes.h"

namespace tovask {

// The text of one recorded message, made now: the [Error] value of its code, else the value of
// code 0, else the built-in last resort; codes from 100 up fall back to their built-in text
// (message_codes.h) before code 0. An empty value counts as missing. "/n" in the message text
// becomes CR LF; then "%1%".."%5%" are replaced by the arguments in that order (each on the
// result of the previous replacement, so an argument holding "%2%" is filled in by argument
// 2). The arguments' own text is not scanned for "/n": paths contain it. Each argument goes in
// upper-cased when it asks for it (MessageArg::upperCase) and the platform's paths ignore case
// (platform::kPathsIgnoreCase; on Linux a path goes in as it is), then with its control and
// invisible characters escaped (EscapeControlCharacters); the message text itself is taken as it
// stands.
// Placeholders without an argument stay. One catalogue lookup per call (two when the code has
// no text and code 0's stands in).
[[nodiscard]] std::string MessageText(const AppContext& context, const Message& message);

// The error log's line of a message: "code:text". The prefix carries the recorded code, also
// when the text is a fallback.
[[nodiscard]] std::string LogLine(const AppContext& context, const Message& message);

// The messages as the error log shows them: their lines joined by CR LF ("" for none).
[[nodiscard]] std::string LogText(const AppContext& context, const std::vector<Message>& messages);

// A prompt or progress text from [Title]: the same lookup and replacement (arguments escaped),
// with no code prefix and no "/n" replacement.
[[nodiscard]] std::string TitleText(const AppContext& context, TitleCode code,
                                    const std::vector<std::string>& args = {});

// The default message file, byte for byte: 46 GBK lines ending in CR LF, 1414 bytes.
[[nodiscard]] const Bytes& DefaultMessageFile();

}  // namespace tovask
