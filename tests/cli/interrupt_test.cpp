// Ctrl-C inside one large entry: tvk stops between its pieces, not after the whole entry. The
// large entry is the last one, so no later progress report could stop the run in its place.
// And a rename stops at a quit signal like every other change.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "platform/files.h"
#include "support/archive_builder.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

TEST(InterruptTest, CtrlCInsideALargeEntryStopsExtractAndTest) {
  TempDir dir;
  ProcessOptions options;
  options.workingDirectory = dir.path();
  // 1 GiB of zeros, sparse on disk: quick to store, and long to write out again.
  WriteFile(dir / "small.txt", "small");
  WriteFile(dir / "large.bin", "");
  ASSERT_EQ(::truncate((dir / "large.bin").c_str(), off_t{1} << 30), 0);
  const ProcessResult created = RunTvk({"create", "a.tvk", "small.txt", "large.bin"}, options);
  ASSERT_EQ(created.exitCode, 0) << created.err;
  std::filesystem::create_directories(dir / "out");

  options.stderrIsTerminal = true;
  options.env["TOVASK_PROGRESS_INTERVAL"] = "0";  // every report drawn: the test waits for one
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"extract", "a.tvk", "-o", "out"},
        std::vector<std::string>{"test", "a.tvk"}}) {
    SCOPED_TRACE(args[0]);
    ChildProcess child(TvkPath(), args, options);
    ASSERT_TRUE(child.WaitForStderr("正在解压缩: large.bin")) << child.err();
    child.Signal(SIGINT);
    const ProcessResult r = child.Finish();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.ends_with("107:操作被中断！\n")) << r.err;
  }
  // Neither the large file nor its temporary file is left.
  EXPECT_EQ(platform::ListFolder(dir / "out").value_or(std::vector<std::string>{"?"}),
            std::vector<std::string>{"small.txt"});
}

TEST(InterruptTest, EachQuitSignalStopsARenameAndLeavesTheArchive) {
  // Many entries, each drawn on the terminal (no rate limit): far more output than a terminal
  // buffers, and the test reads none of it between the first report and the signal, so the
  // rename cannot finish before the signal arrives, however fast it runs.
  TempDir dir;
  AppContext context;
  ArchiveBuilder builder(context.dataOps);
  for (int i = 0; i < 50000; ++i) {
    builder.Entry(MakeStoredEntry(context.dataOps, "f" + std::to_string(i), "x"));
  }
  builder.WriteTo(dir / "a.tvk");
  const std::string before = ReadFile(dir / "a.tvk");
  ProcessOptions options;
  options.workingDirectory = dir.path();
  options.stderrIsTerminal = true;
  options.env["TOVASK_PROGRESS_INTERVAL"] = "0";
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    ChildProcess child(TvkPath(), {"rename", "a.tvk", "f1", "renamed"}, options);
    ASSERT_TRUE(child.WaitForStderr("正在读取数据...[")) << child.err();
    child.Signal(signal);
    const ProcessResult r = child.Finish();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.ends_with("107:操作被中断！\n"))
        << r.err.substr(r.err.size() > 200 ? r.err.size() - 200 : 0);
    EXPECT_EQ(ReadFile(dir / "a.tvk"), before);
    EXPECT_EQ(platform::ListFolder(dir.path()), std::vector<std::string>{"a.tvk"});
  }
}

}  // namespace
}  // namespace tovask::testing
