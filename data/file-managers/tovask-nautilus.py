# Tovask's commands in the Nautilus context menu (python3-nautilus loads this file from
# /usr/share/nautilus-python/extensions/): "解压到此处" and "解压到 NAME/" for archives,
# "压缩为 NAME.tvk" for any local files and folders. Each starts tovask with the selection,
# which does the work in a progress window of its own and ends when done.
#
# The names shown follow the program's own rules: an archive's folder is its name without its
# archive extension(s) ("x.tar.gz" -> "x"); a new archive is named after the one file (without
# its last extension) or folder chosen, or after the folder holding several.
import os
import subprocess

import gi

try:
    gi.require_version("Nautilus", "4.0")
except ValueError:
    gi.require_version("Nautilus", "3.0")
from gi.repository import GObject, Nautilus  # noqa: E402

PROGRAM = "tovask"

# The archive types tovask reads.
ARCHIVE_TYPES = frozenset(
    [
        "application/x-tovask",
        "application/zip",
        "application/x-tar",
        "application/x-compressed-tar",
        "application/x-bzip-compressed-tar",
        "application/x-bzip2-compressed-tar",
        "application/x-xz-compressed-tar",
        "application/x-zstd-compressed-tar",
        "application/x-lz4-compressed-tar",
        "application/x-lzma-compressed-tar",
        "application/x-7z-compressed",
        "application/vnd.rar",
        "application/x-rar",
        "application/x-cd-image",
        "application/x-cpio",
    ]
)


def _without_last_extension(name):
    stem, _ = os.path.splitext(name)
    return stem or name


def archive_base_name(file_name):
    """The archive's name without its archive extension(s), as tovask names its folder."""
    upper = file_name.upper()
    tar = upper.rfind(".TAR.")
    if tar != -1 and tar + 5 < len(upper) and "." not in upper[tar + 5 :]:
        base = file_name[:tar]
    else:
        base = _without_last_extension(file_name)
    return base or file_name


def compress_name(paths, first_is_folder):
    """The NAME of "NAME.tvk" before numbering; "" when there is none to give."""
    if len(paths) == 1:
        name = os.path.basename(paths[0].rstrip("/"))
        return name if first_is_folder else _without_last_extension(name)
    return os.path.basename(os.path.dirname(paths[0].rstrip("/")))


def menu_commands(paths, mime_types, first_is_folder):
    """(id, label, command line) of each command for a selection of local paths."""
    commands = []
    if paths and all(t in ARCHIVE_TYPES for t in mime_types):
        if len(paths) == 1:
            named = "解压到 %s/" % archive_base_name(os.path.basename(paths[0]))
        else:
            named = "解压到同名文件夹"
        commands.append(("ExtractHere", "解压到此处", [PROGRAM, "--extract-here"] + paths))
        commands.append(("ExtractToFolder", named, [PROGRAM, "--extract-to-folder"] + paths))
    name = compress_name(paths, first_is_folder) if paths else ""
    if name:
        commands.append(("Compress", "压缩为 %s.tvk" % name, [PROGRAM, "--compress"] + paths))
    return commands


def start(command):
    """Starts tovask without waiting for it; it outlives this menu."""
    subprocess.Popen(command, stdin=subprocess.DEVNULL, start_new_session=True)


class TovaskMenuProvider(GObject.GObject, Nautilus.MenuProvider):
    # Nautilus 43 passes the files alone; earlier versions passed the window first.
    def get_file_items(self, *args):
        files = args[-1]
        if not files or any(f.get_uri_scheme() != "file" for f in files):
            return []
        paths = [f.get_location().get_path() for f in files]
        types = [f.get_mime_type() for f in files]
        items = []
        for ident, label, command in menu_commands(paths, types, files[0].is_directory()):
            item = Nautilus.MenuItem(name="Tovask::" + ident, label=label, tip="", icon="tovask")
            item.connect("activate", lambda _item, command=command: start(command))
            items.append(item)
        return items
