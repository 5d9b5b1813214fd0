"""The file managers' menus, without the file managers: each menu file is checked for the
keys its file manager needs, and the exact command line each menu item would start is run
(the program found on PATH, as installed) against real archives under a temporary HOME, and
what lands on the disk is checked.

    python3 file_managers_test.py TOVASK TVK DATA_DIR
"""
import configparser
import os
import py_compile
import shlex
import shutil
import subprocess
import sys
import tempfile
import types
import unittest

TOVASK, TVK, DATA = sys.argv[1:4]
MENUS = os.path.join(DATA, "file-managers")
LABELS = {"解压到此处", "解压到同名文件夹", "压缩为 Tvk 压缩包"}


def read_groups(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys are case-sensitive
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser


def desktop_actions(path, entry_group="Desktop Entry"):
    """(label, Exec) of each action the entry lists in Actions=."""
    groups = read_groups(path)
    ids = [a for a in groups[entry_group]["Actions"].split(";") if a]
    return [(groups["Desktop Action " + a]["Name"], groups["Desktop Action " + a]["Exec"]) for a in ids]


class Place:
    """A temporary HOME with two archives and a folder to compress; tovask on PATH."""

    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.home = os.path.join(self.root, "home")
        self.work = os.path.join(self.home, "work")
        bin_dir = os.path.join(self.root, "bin")
        for folder in (self.work, bin_dir):
            os.makedirs(folder)
        os.symlink(TOVASK, os.path.join(bin_dir, "tovask"))
        self.env = dict(os.environ, HOME=self.home, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            self.env.pop(key, None)
        self.write("src/docs/a.txt", "alpha")
        self.write("src/loose/b.txt", "beta")
        self.tvk("create", self.path("shared.tvk"), self.path("src/docs"))
        self.tvk("create", self.path("loose.tvk"), self.path("src/loose") + "/")

    def path(self, relative):
        return os.path.join(self.work, relative)

    def write(self, relative, text):
        os.makedirs(os.path.dirname(self.path(relative)), exist_ok=True)
        with open(self.path(relative), "w", encoding="utf-8") as f:
            f.write(text)

    def read(self, relative):
        with open(self.path(relative), encoding="utf-8") as f:
            return f.read()

    def tvk(self, *args):
        return subprocess.run([TVK, *args], capture_output=True, text=True, check=True).stdout

    def run(self, argv):
        """Runs a command line as a file manager starts it: from HOME, without input."""
        return subprocess.run(argv, cwd=self.home, env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=300)

    def close(self):
        self.tmp.cleanup()


def expand(exec_line, paths):
    """The argument vector of a desktop Exec line for the selected paths (%F, %f, %U)."""
    argv = []
    for word in shlex.split(exec_line):
        if word in ("%F", "%U"):
            argv.extend(paths)
        elif word in ("%f", "%u"):
            argv.extend(paths[:1])
        else:
            argv.append(word)
    return argv


class Checks(unittest.TestCase):
    def setUp(self):
        self.place = Place()
        self.addCleanup(lambda: self.place.close())

    # What a command of each option leaves: extract here, extract to the named folder, or a
    # new archive of the two sources named after their folder.
    def expect_done(self, option, result):
        p = self.place
        self.assertEqual(result.returncode, 0, result.stderr)
        if option == "--extract-here":
            self.assertEqual(p.read("docs/a.txt"), "alpha")
            self.assertEqual(p.read("loose/b.txt"), "beta")
        elif option == "--extract-to-folder":
            self.assertEqual(p.read("shared/docs/a.txt"), "alpha")
            self.assertEqual(p.read("loose/b.txt"), "beta")
        else:
            listed = p.tvk("list", p.path("src/src.tvk"))
            self.assertIn("docs\\a.txt", listed)
            self.assertIn("loose\\b.txt", listed)

    def selection(self, option):
        p = self.place
        if option == "--compress":
            return [p.path("src/docs"), p.path("src/loose")]
        return [p.path("shared.tvk"), p.path("loose.tvk")]

    def run_desktop_style(self, actions):
        options = set()
        for label, exec_line in actions:
            with self.subTest(label=label):
                self.assertIn(label, LABELS)
                option = shlex.split(exec_line)[1]
                options.add(option)
                self.place.close()
                self.place = Place()
                argv = expand(exec_line, self.selection(option))
                self.assertEqual(argv[0], "tovask")
                self.expect_done(option, self.place.run(argv))
        return options

    def test_desktop_entry_actions(self):
        entry = os.path.join(DATA, "tovask.desktop")
        validate = shutil.which("desktop-file-validate")
        if validate:
            checked = subprocess.run([validate, entry], capture_output=True, text=True)
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
            self.assertNotIn("warning", checked.stdout + checked.stderr)
        options = self.run_desktop_style(desktop_actions(entry))
        self.assertEqual(options, {"--extract-here", "--extract-to-folder", "--compress"})

    def test_dolphin_service_menus(self):
        options = set()
        for name in ("dolphin-tovask-extract.desktop", "dolphin-tovask-compress.desktop"):
            path = os.path.join(MENUS, name)
            entry = read_groups(path)["Desktop Entry"]
            self.assertEqual(entry["Type"], "Service")
            self.assertIn("KonqPopupMenu/Plugin", entry["X-KDE-ServiceTypes"])
            self.assertTrue(entry["MimeType"].strip(";"))
            options |= self.run_desktop_style(desktop_actions(path))
        self.assertEqual(options, {"--extract-here", "--extract-to-folder", "--compress"})

    def test_nemo_actions(self):
        options = set()
        for name in sorted(os.listdir(MENUS)):
            if not name.endswith(".nemo_action"):
                continue
            action = read_groups(os.path.join(MENUS, name))["Nemo Action"]
            self.assertEqual(action["Selection"], "notnone")
            self.assertTrue(action.get("Mimetypes") or action.get("Extensions"))
            options |= self.run_desktop_style([(action["Name"], action["Exec"])])
        self.assertEqual(options, {"--extract-here", "--extract-to-folder", "--compress"})

    def test_thunar_archive_plugin_script(self):
        script = os.path.join(MENUS, "tovask.tap")
        self.assertTrue(os.access(script, os.X_OK))
        for action, option in (("extract-here", "--extract-here"),
                               ("extract-to", "--extract-to-folder"), ("create", "--compress")):
            with self.subTest(action=action):
                self.place.close()
                self.place = Place()
                argv = [script, action, self.place.work] + self.selection(option)
                self.expect_done(option, self.place.run(argv))
        self.assertEqual(self.place.run([script, "add", self.place.work, "x"]).returncode, 1)
        self.assertEqual(self.place.run([script]).returncode, 1)

    def test_nautilus_extension(self):
        source = os.path.join(MENUS, "tovask-nautilus.py")
        py_compile.compile(source, cfile=os.path.join(self.place.root, "x.pyc"), doraise=True)
        module = load_with_fake_nautilus(source)
        provider = module.TovaskMenuProvider()
        p = self.place
        archive = FakeFile(p.path("shared.tvk"), "application/x-tovask")
        other = FakeFile(p.path("loose.tvk"), "application/x-tovask")
        text = FakeFile(p.path("src/docs/a.txt"), "text/plain")
        folder = FakeFile(p.path("src/docs"), "inode/directory", folder=True)
        remote = FakeFile("/x.zip", "application/zip", scheme="sftp")
        cases = [
            ([archive], ["解压到此处", "解压到 shared/", "压缩为 shared.tvk"]),
            ([archive, other], ["解压到此处", "解压到同名文件夹", "压缩为 work.tvk"]),
            ([text], ["压缩为 a.tvk"]),
            ([folder], ["压缩为 docs.tvk"]),
            ([archive, text], ["压缩为 work.tvk"]),
            ([remote], []),
        ]
        for files, labels in cases:
            with self.subTest(files=[f.path for f in files]):
                self.assertEqual([i.label for i in provider.get_file_items(files)], labels)
        self.assertEqual(module.archive_base_name("x.tar.gz"), "x")
        self.assertEqual([i.label for i in provider.get_file_items(None, [archive])][1],
                         "解压到 shared/")  # the older signature with the window first

        started = []
        module.start = started.append
        for option in ("--extract-here", "--extract-to-folder", "--compress"):
            with self.subTest(option=option):
                self.place.close()
                self.place = p = Place()
                if option == "--compress":
                    files = [FakeFile(path, "inode/directory", folder=True)
                             for path in self.selection(option)]
                else:
                    files = [FakeFile(path, "application/x-tovask")
                             for path in self.selection(option)]
                started.clear()
                for item in provider.get_file_items(files):
                    if item.name == "Tovask::" + ITEM_OF_OPTION[option]:
                        item.activate()
                self.assertEqual(len(started), 1)
                self.assertEqual(started[0][:2], ["tovask", option])
                self.expect_done(option, p.run(started[0]))


ITEM_OF_OPTION = {"--extract-here": "ExtractHere", "--extract-to-folder": "ExtractToFolder",
                  "--compress": "Compress"}


class FakeFile:
    """What the extension reads of a Nautilus.FileInfo."""

    def __init__(self, path, mime, folder=False, scheme="file"):
        self.path, self.mime, self.folder, self.scheme = path, mime, folder, scheme

    def get_uri_scheme(self):
        return self.scheme

    def get_location(self):
        return types.SimpleNamespace(get_path=lambda: self.path)

    def get_mime_type(self):
        return self.mime

    def is_directory(self):
        return self.folder


def load_with_fake_nautilus(source):
    """Imports the extension with stand-ins for gi, GObject and Nautilus."""

    class MenuItem:
        def __init__(self, name, label, tip, icon):
            self.name, self.label, self.handlers = name, label, []

        def connect(self, signal, handler):
            assert signal == "activate"
            self.handlers.append(handler)

        def activate(self):
            for handler in self.handlers:
                handler(self)

    versions = []
    gi = types.ModuleType("gi")
    gi.require_version = lambda name, version: versions.append((name, version))
    repository = types.ModuleType("gi.repository")
    repository.GObject = types.SimpleNamespace(GObject=type("GObject", (), {}))
    repository.Nautilus = types.SimpleNamespace(MenuProvider=type("MenuProvider", (), {}),
                                                MenuItem=MenuItem)
    gi.repository = repository
    saved = {name: sys.modules.get(name) for name in ("gi", "gi.repository")}
    sys.modules.update({"gi": gi, "gi.repository": repository})
    module = types.ModuleType("tovask_nautilus")
    try:
        with open(source, encoding="utf-8") as f:
            exec(compile(f.read(), source, "exec"), module.__dict__)
    finally:
        for name, previous in saved.items():
            if previous is None:
                sys.modules.pop(name, None)
            else:
                sys.modules[name] = previous
    assert versions == [("Nautilus", "4.0")], versions
    return module


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
