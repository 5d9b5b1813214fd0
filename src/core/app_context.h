// AppContext: the program-wide state. One instance per program, created before anything else
// runs and passed by reference to every window and operation (never a global).
#pragma once

#include <cstdint>

#include <string>
#include <vector>

#include "core/data_ops.h"
#include "core/message_catalogue.h"
#include "core/message_file_cache.h"

namespace tovask {

// How the program was put on the machine (startup.h): run from its build tree, or installed
// by a package. It decides where the message file lives.
enum class Installation { BuildTree, Installed };

struct AppContext {
  // Full path of the archive shown by the desktop program; "" when none is open.
  std::string currentArchivePath;
  // Directory of the executable, always ending in the native separator (set by StartUp).
  std::string runDirectory;
  // Set by StartUp.
  Installation installation = Installation::BuildTree;
  // "RID": the archive magic; "1.05": the only format version read and written (StartUp), for
  // whoever shows them. The reader and the writer take both from archive/format.h, the one
  // definition of the bytes on disk; a test holds the two equal.
  std::string archiveMagic;
  std::string formatVersion;
  // The program's arguments without the program name.
  std::vector<std::string> commandLineArgs;
  // The data-operations service; its key cache lives as long as the program.
  DataOps dataOps;
  // Worker threads of the operations that compute in parallel (ordered_work.h): 0 = one per
  // core (or TOVASK_WORKERS); 1 = everything on the calling thread. Results never depend on it.
  unsigned workerThreads = 0;
  // Bytes of new stored blocks (compressed or sealed files) a change keeps in memory; later
  // ones wait in a scratch file until the write (block_spill.h). Results never depend on it.
  std::uint64_t blockMemoryBudget = std::uint64_t{8} << 20;
  // The most distinct keys one extraction or test may derive. Each derivation is slow on
  // purpose and an archive chooses its salts, so without a bound a small hostile archive would
  // hold a processor for hours; archives written here need one key per run that encrypted.
  int keyDerivationLimit = 64;
  // The message file as last parsed (messages.h). Lookups take the context as const and
  // refresh it, hence mutable; like the whole context it is used from one thread only.
  mutable MessageFileCache messageFile;
  // When set, message texts come from this catalogue instead of the message file; it must
  // outlive every lookup through the context.
  const MessageCatalogue* catalogue = nullptr;
};

// Command-line rule: only the first argument counts. When it is present and not "", it
// becomes currentArchivePath as given; otherwise currentArchivePath is "". Also fills
// commandLineArgs.
void ApplyCommandLine(AppContext& context, const std::vector<std::string>& args);

}  // namespace tovask
