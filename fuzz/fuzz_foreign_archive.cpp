// Feeds arbitrary bytes to the reader of other formats: lists them, tests them and extracts them
// into a fresh folder (password "pw", every overwrite question "rename all"), and aborts when
// an outcome disagrees with its messages or anything was created outside the target or a link
// inside it. Every input must end with success or numbered messages: a crash, a sanitizer
// report, a hang or an allocation far beyond the input's size is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "extract/extract_safety_check.h"
#include "foreign/foreign_operations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto extractAndRead = [](tovask::AppContext& context, const tovask::ExtractRequest& request,
                                 const tovask::OperationSeams& seams) {
    tovask::ArchiveListing listing;
    (void)tovask::ListForeignArchive(context, request.archivePath, listing);
    const tovask::Outcome tested =
        tovask::TestForeignEntries(context, {request.archivePath, request.password, false}, seams);
    if (tested.done() != tested.messages.empty()) {
      std::fprintf(stderr, "test outcome and its messages disagree\n");
      std::abort();
    }
    return tovask::ExtractForeignEntries(context, request, seams);
  };
  const std::string problem =
      tovask::fuzzcheck::ExtractAndCheck(data, size, {}, false, extractAndRead);
  if (!problem.empty()) {
    std::fprintf(stderr, "foreign extraction went wrong: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
