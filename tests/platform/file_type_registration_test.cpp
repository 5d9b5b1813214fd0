/*
 * Tests RegisterFileType, which puts a MIME package, a desktop entry and an icon under
 * XDG_DATA_HOME, makes the program the default for its type in mimeapps.list under
 * XDG_CONFIG_HOME, and runs the cache tools over the folders it changed. The fixture points the
 * XDG variables into a fresh temporary folder. It also swaps the tool runner for a lambda that
 * records each argv and writes the cache file that tool would produce, so a later call finds
 * current caches. Stamps snapshots six files so a repeat start can be shown to touch nothing.
 * Fault hooks and regular files placed where folders belong drive the failure cases.
 */
#include "platform/file_type_registration.h"

#include <errno.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_handle.h"
#include "platform/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tovask::platform {
namespace {

using tovask::testing::ReadFile;
using tovask::testing::ScopedEnv;
using tovask::testing::ScopedFaultHook;
using tovask::testing::TempDir;
using tovask::testing::WriteFile;

// The entry names the program only as a bare word; registration puts the full program path in its
// place, quoted when the path holds a space, as the expected Exec line of the first test shows.
constexpr std::string_view kEntry = "[Desktop Entry]\nName=Tovask\nExec=tovask %f\n";

// The default path holds a space, so each test that writes the entry also exercises quoting.
FileTypeRegistration Registration(std::string programPath = "/opt/my apps/tovask") {
  return {"application/x-tovask", ".tvk", "tovask",  std::move(programPath),
          "<mime-info/>\n",       kEntry, "<svg/>\n"};
}

class FileTypeRegistrationTest : public ::testing::Test {
 protected:
  // Stands in for the cache tools: records the call and writes the cache it would write.
  RegistrationReport Register(const FileTypeRegistration& registration = Registration()) {
    // argv[0] is the tool and argv[1] the folder it works on; update-mime-database gets
    // mime.cache, the other tool mimeinfo.cache. Writing the cache matters: without it every later
    // call would see a missing cache and run the tools again, and the repeat-start checks would
    // fail.
    return RegisterFileType(registration, [this](const std::vector<std::string>& argv) {
      runs_.push_back(argv);
      WriteFile(
          argv.at(1) + (argv[0] == "update-mime-database" ? "/mime.cache" : "/mimeinfo.cache"),
          "cache");
    });
  }

  // Both helpers return paths inside the folders that data_ and config_ name, so they agree with
  // what the code under test reads from the environment.
  std::string Data(const std::string& relative) const { return temp_ / ("data/" + relative); }
  std::string Config(const std::string& relative) const { return temp_ / ("config/" + relative); }

  // Stamps (content, times, identity) of every file below the temporary folder.
  std::map<std::string, std::optional<FileStamp>> Stamps() const {
    // A missing file maps to an empty optional, so a file appearing or vanishing also changes the
    // map.
    std::map<std::string, std::optional<FileStamp>> stamps;
    for (const std::string& path :
         {Data("mime/packages/tovask.xml"), Data("applications/tovask.desktop"),
          Data("icons/hicolor/scalable/apps/tovask.svg"), Data("mime/mime.cache"),
          Data("applications/mimeinfo.cache"), Config("mimeapps.list")}) {
      stamps[path] = StampFile(path);
    }
    return stamps;
  }

  // Declared before the ScopedEnv members, which are built in declaration order and use it; they
  // are destroyed first, so the variables are restored before the folder goes.
  TempDir temp_;
  ScopedEnv data_{"XDG_DATA_HOME", temp_ / "data"};
  ScopedEnv config_{"XDG_CONFIG_HOME", temp_ / "config"};
  // The system's data folders: none provides the type unless a test puts files there.
  ScopedEnv system_{"XDG_DATA_DIRS", temp_ / "system"};
  // One argv per tool run, in call order; tests clear it before the call they check.
  std::vector<std::vector<std::string>> runs_;
};

TEST_F(FileTypeRegistrationTest, WritesTheFilesAndBecomesTheDefaultOfNoOne) {
  const std::string others = "# mine\n[Added Associations]\ntext/plain=a.desktop;\n\n";
  WriteFile(Config("mimeapps.list"), others + "[Default Applications]\ntext/plain=b.desktop\n");
  const RegistrationReport report = Register();
  EXPECT_EQ(report.written.size(), 4u);
  EXPECT_TRUE(report.failed.empty());
  EXPECT_EQ(ReadFile(Data("mime/packages/tovask.xml")), "<mime-info/>\n");
  EXPECT_EQ(ReadFile(Data("applications/tovask.desktop")),
            "[Desktop Entry]\nName=Tovask\nExec=\"/opt/my apps/tovask\" %f\n");
  EXPECT_EQ(ReadFile(Data("icons/hicolor/scalable/apps/tovask.svg")), "<svg/>\n");
  // The new default goes after the group's last line, and the comment, the other group and the
  // blank line between the groups stay as they were.
  EXPECT_EQ(
      ReadFile(Config("mimeapps.list")),
      others +
          "[Default Applications]\ntext/plain=b.desktop\napplication/x-tovask=tovask.desktop\n");
  // Both caches were missing, so both tools run, the mime database first.
  const std::vector<std::vector<std::string>> expected = {
      {"update-mime-database", Data("mime")}, {"update-desktop-database", Data("applications")}};
  EXPECT_EQ(runs_, expected);

  // The user's own choice of another program stays, byte for byte.
  const std::string chosen = others + "[Default Applications]\napplication/x-tovask=old.desktop\n";
  WriteFile(Config("mimeapps.list"), chosen);
  // Every other file already matches from the first call, and a default the user chose is not
  // overridden, so nothing is written at all.
  EXPECT_TRUE(Register().written.empty());
  EXPECT_EQ(ReadFile(Config("mimeapps.list")), chosen);
}

// An installed package's type and entry: a start writes nothing for the user, and only both
// together count.
TEST_F(FileTypeRegistrationTest, NothingPerUserWhenTheSystemProvidesTypeAndEntry) {
  // The entry sits in a folder known only through XDG_DATA_DIRS, the package in another; neither
  // is under the user's data folder.
  WriteFile(temp_ / "elsewhere/applications/tovask.desktop", std::string(kEntry));
  WriteFile(temp_ / "system/mime/packages/tovask.xml", "<mime-info/>\n");
  // The relative element comes first, and the absolute folders after it still count.
  ScopedEnv dirs("XDG_DATA_DIRS", "relative:" + temp_ / "system" + ":" + temp_ / "elsewhere");
  const RegistrationReport report = Register();
  EXPECT_TRUE(report.written.empty() && report.failed.empty());
  EXPECT_TRUE(runs_.empty());
  // Not even the user's folders are created when the system already provides both.
  EXPECT_FALSE(PathExists(temp_ / "data"));
  EXPECT_FALSE(PathExists(temp_ / "config"));

  // With the system entry gone, the type alone is not enough, and the four user files are written
  // again.
  ASSERT_TRUE(RemoveFile(temp_ / "elsewhere/applications/tovask.desktop"));
  EXPECT_EQ(Register().written.size(), 4u);
}

// The user's entry is replaced only when it starts this program or a program that is gone.
TEST_F(FileTypeRegistrationTest, AnEntryStartingAnotherExistingProgramStays) {
  const std::string existing = temp_ / "other build/tovask";
  WriteFile(existing, "program");
  const struct {
    std::string_view name;
    std::string exec;
    bool replaced;
  } cases[] = {
      {"another existing program", "\"" + existing + "\" %f", false},
      {"a program given by name", "tovask %f", false},
      {"a program that is gone", "/gone/tovask %f", true},
      {"this program, an older entry", "\"/opt/my apps/tovask\"", true},
  };
  // The cases share the fixture's folders, so each starts with whatever the previous case left;
  // only the entry is overwritten before the call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string entry = "[Desktop Entry]\nName=Mine\nExec=" + c.exec + "\n";
    WriteFile(Data("applications/tovask.desktop"), entry);
    (void)Register();
    // Replaced means the file no longer holds the entry written just before; a bare program name
    // is kept like a path that exists.
    EXPECT_EQ(ReadFile(Data("applications/tovask.desktop")) != entry, c.replaced);
  }
}

TEST_F(FileTypeRegistrationTest, SecondStartChangesNothing) {
  Register();
  // Stamps include content, times and identity, so even a file rewritten with the same bytes would
  // show up as changed.
  const auto before = Stamps();
  runs_.clear();
  const RegistrationReport report = Register();
  EXPECT_TRUE(report.written.empty());
  EXPECT_TRUE(report.failed.empty());
  EXPECT_TRUE(runs_.empty());
  EXPECT_EQ(Stamps(), before);

  // Moved program: only its entry changes.
  EXPECT_EQ(Register(Registration("/usr/bin/tovask")).written,
            std::vector<std::string>{Data("applications/tovask.desktop")});
}

TEST_F(FileTypeRegistrationTest, StaleOrMissingCacheIsRebuilt) {
  Register();
  runs_.clear();
  // A time 1000 seconds after 1970 puts mimeinfo.cache far behind the entry it indexes, so it
  // counts as stale; mime.cache is simply gone.
  ASSERT_TRUE(SetModifiedTime(Data("applications/mimeinfo.cache"), 1000));
  ASSERT_TRUE(RemoveFile(Data("mime/mime.cache")));
  Register();
  const std::vector<std::vector<std::string>> expected = {
      {"update-mime-database", Data("mime")}, {"update-desktop-database", Data("applications")}};
  // Both tools run again, each for its own folder, in the same order as on a first start.
  EXPECT_EQ(runs_, expected);
}

TEST_F(FileTypeRegistrationTest, FailedLocationsAreSkippedAndTheRestDone) {
  const struct {
    std::string_view name;
    std::string blocker;      // a regular file where a folder should be ("" none)
    std::string renameFault;  // renaming onto this file fails ("" none)
    std::string failed;       // the one file not brought up to date
  } cases[] = {
      {"applications is a file", "data/applications", "", "data/applications/tovask.desktop"},
      {"package not renamed into place", "", "data/mime/packages/tovask.xml",
       "data/mime/packages/tovask.xml"},
      {"config home is a file", "config", "", "config/mimeapps.list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder and its own data and config variables, which shadow the
    // fixture's for the iteration.
    TempDir temp;
    ScopedEnv data("XDG_DATA_HOME", temp / "data");
    ScopedEnv config("XDG_CONFIG_HOME", temp / "config");
    // A regular file where a folder must go makes that folder's creation fail, and with it every
    // file below it.
    if (!c.blocker.empty()) WriteFile(temp / c.blocker, "not a folder");
    // Only a rename onto the named file fails, with EIO; returning 0 lets every other operation
    // through.
    ScopedFaultHook hook([&](FileOp op, const std::string& path) {
      return op == FileOp::Rename && !c.renameFault.empty() && path == temp / c.renameFault ? EIO
                                                                                            : 0;
    });
    runs_.clear();
    const RegistrationReport report = Register();
    // Exactly one path is reported failed, in full, while the other three files are still written.
    EXPECT_EQ(report.failed, std::vector<std::string>{temp / c.failed});
    EXPECT_EQ(report.written.size(), 3u);
    // No cache is built from a file that is not there.
    for (const auto& run : runs_) EXPECT_FALSE((temp / c.failed).starts_with(run[1])) << run[0];
  }
}

TEST_F(FileTypeRegistrationTest, UnreadableMimeappsListIsLeftAlone) {
  WriteFile(Config("mimeapps.list"), "[Default Applications]\ntext/plain=b.desktop\n");
  ScopedFaultHook hook([&](FileOp op, const std::string& path) {
    // Reading mimeapps.list fails with EACCES while writing it would still work; the file is
    // reported failed and kept, not replaced by one holding only the new line.
    return op == FileOp::OpenRead && path == Config("mimeapps.list") ? EACCES : 0;
  });
  const RegistrationReport report = Register();
  EXPECT_EQ(report.failed, std::vector<std::string>{Config("mimeapps.list")});
  EXPECT_EQ(ReadFile(Config("mimeapps.list")), "[Default Applications]\ntext/plain=b.desktop\n");
}

TEST_F(FileTypeRegistrationTest, EmptyOrRelativeXdgHomesMeanTheDefaults) {
  // Neither an empty nor a relative value is used; both fall back to HOME/.local/share and
  // HOME/.config.
  for (const char* value : {"", "relative/dir"}) {
    SCOPED_TRACE(value);
    TempDir home;
    ScopedEnv homeEnv("HOME", home.path());
    ScopedEnv data("XDG_DATA_HOME", value);
    ScopedEnv config("XDG_CONFIG_HOME", value);
    Register();
    EXPECT_TRUE(FileExists(home / ".local/share/applications/tovask.desktop"));
    EXPECT_TRUE(FileExists(home / ".config/mimeapps.list"));
  }
}

}  // namespace
}  // namespace tovask::platform
