// StartUp: fills the constants of AppContext and makes sure the message file exists, in the
// place that suits how the program was put on the machine.
//
// Run from its build tree (or a copy made portable the same way), the program keeps its
// message file beside itself, as a program folder of its own. Installed (a package under
// /usr), it never writes beside itself: that folder belongs to the package manager, and a file
// written there by one user (root) would stand in for every user's own. Its defaults are built
// in, and each user's message file is $XDG_CONFIG_HOME/tovask/DAZezo.ini (default
// ~/.config/tovask), written there when missing and edited there.
#pragma once

#include <string>
#include <string_view>

#include "core/app_context.h"

namespace tovask {

inline constexpr std::string_view kMessageFileName = "DAZezo.ini";
// The file that marks a program folder as a build tree: the build writes it beside the
// programs, installation never copies it. An empty file of this name beside a copy of the
// programs makes that copy keep its message file beside itself too.
inline constexpr std::string_view kBuildTreeMarkerName = "tovask-build-tree";

// How the program in executableDirectory was put there: BuildTree when the marker lies beside
// it, else Installed. Where a program's folder is its own (Windows, platform::kProgramFolderIsOwn)
// always BuildTree: the message file lives beside the program, and goes to the user
// configuration folder only when the program's folder cannot be written (Program Files).
[[nodiscard]] Installation InstallationOf(std::string_view executableDirectory);

// Runs once before any window and any other thread: fixes the local time zone for the
// process (platform::FixLocalTimeZone), formatVersion "1.05", archiveMagic "RID", runDirectory from
// the executable's directory (with one trailing separator), installation from it
// (InstallationOf), and writes the default message file when none exists. An existing message
// file is never read, checked or replaced here.
//   BuildTree: the file goes beside the program; when that folder cannot be written, to the
//     user configuration folder (platform::UserConfigDirectory()) instead.
//   Installed: the file goes to the user configuration folder only; a file beside the program
//     (one a system administrator put there) is never written.
// Failures are silent.
void StartUp(AppContext& context);
// The same with the executable directory and the installation given (tests).
void StartUp(AppContext& context, std::string_view executableDirectory,
             Installation installation = Installation::BuildTree);

// The places of the message file, in the order they count: BuildTree, the program
// directory's ("" before StartUp has set runDirectory, so an unstarted context never reads a
// file relative to the working directory), then the user configuration folder's ("" when that
// is unknown); Installed, the user's first (the user's file always wins), then the one beside
// the program, then the built-in default file.
[[nodiscard]] MessageFilePlaces MessageFileCandidates(const AppContext& context);

// Where the message file is read from, computed afresh on every call: the first of
// MessageFileCandidates that exists, else the first place (whose absence makes lookups use the
// built-in texts).
[[nodiscard]] std::string MessageFilePath(const AppContext& context);

}  // namespace tovask
