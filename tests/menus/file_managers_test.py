"""The file managers' menus, without the file managers: each menu file is checked for the
keys its file manager needs, and the exact command line of each menu item is run (tovask found
on PATH, as installed) on real archives under a temporary HOME, checking what lands on disk.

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
OPTIONS = {"--extract-here", "--extract-to-folder", "--compress"}
FIXED_LABELS = {"解压到此处", "解压到同名文件夹", "压缩为 Tvk 压缩包"}


def groups_of(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # keys are case-sensitive
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser


def actions_of(path):
    """(label, Exec) of each action the file's Actions= lists."""
    groups = groups_of(path)
    ids = [a for a in groups["Desktop Entry"]["Actions"].split(";") if a]
    return [(groups["Desktop Action " + a]["Name"], groups["Desktop Action " + a]["Exec"])
            for a in ids]


def expand(exec_line, paths):
    """The argument vector of a desktop Exec line for the selected paths."""
    words = shlex.split(exec_line)
    return [p for w in words for p in (paths if w in ("%F", "%U") else [w])]


class Menus(unittest.TestCase):
    def fresh_home(self):
        """A temporary HOME holding shared.tvk (docs\\a.txt), loose.tvk (b.txt) and the folders
        src/docs and src/loose; tovask on PATH; returns the work folder."""
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        self.home, work, bin_dir = (os.path.join(root, n) for n in ("home", "home/work", "bin"))
        os.makedirs(bin_dir)
        os.symlink(TOVASK, os.path.join(bin_dir, "tovask"))
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        self.env.update(HOME=self.home, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        for name, text in (("docs/a.txt", "alpha"), ("loose/b.txt", "beta")):
            os.makedirs(os.path.dirname(os.path.join(work, "src", name)), exist_ok=True)
            with open(os.path.join(work, "src", name), "w", encoding="utf-8") as f:
                f.write(text)
        self.tvk("create", os.path.join(work, "shared.tvk"), os.path.join(work, "src/docs"))
        self.tvk("create", os.path.join(work, "loose.tvk"), os.path.join(work, "src/loose/"))
        self.work = work
        return work

    def tvk(self, *args):
        return subprocess.run([TVK, *args], capture_output=True, text=True, check=True).stdout

    def selection(self, option):
        names = ["src/docs", "src/loose"] if option == "--compress" else ["shared.tvk", "loose.tvk"]
        return [os.path.join(self.work, n) for n in names]

    def run_and_check(self, option, argv):
        """Runs argv as a file manager starts it (from HOME, no input) in a fresh HOME made
        before argv was built, then checks the result of option on the selection."""
        result = subprocess.run(argv, cwd=self.home, env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        expected = {
            "--extract-here": {"docs/a.txt": "alpha", "loose/b.txt": "beta"},
            "--extract-to-folder": {"shared/docs/a.txt": "alpha", "loose/b.txt": "beta"},
        }.get(option)
        if expected is None:  # a new archive of both folders, named after their folder
            listed = self.tvk("list", os.path.join(self.work, "src/src.tvk"))
            self.assertIn("docs\\a.txt", listed)
            self.assertIn("loose\\b.txt", listed)
        for name, text in (expected or {}).items():
            with open(os.path.join(self.work, name), encoding="utf-8") as f:
                self.assertEqual(f.read(), text)

    def run_desktop_style(self, actions):
        """Runs each (label, Exec) on the selection; returns the options met."""
        met = set()
        for label, exec_line in actions:
            with self.subTest(label=label, exec=exec_line):
                self.assertIn(label, FIXED_LABELS)
                option = shlex.split(exec_line)[1]
                self.fresh_home()
                argv = expand(exec_line, self.selection(option))
                self.assertEqual(argv[0], "tovask")
                self.run_and_check(option, argv)
                met.add(option)
        return met

    def test_desktop_entry_actions(self):
        entry = os.path.join(DATA, "tovask.desktop")
        validate = shutil.which("desktop-file-validate")
        if validate:
            checked = subprocess.run([validate, entry], capture_output=True, text=True)
            self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
        self.assertEqual(self.run_desktop_style(actions_of(entry)), OPTIONS)

    def test_dolphin_service_menus(self):
        met = set()
        for name in ("dolphin-tovask-extract.desktop", "dolphin-tovask-compress.desktop"):
            entry = groups_of(os.path.join(MENUS, name))["Desktop Entry"]
            self.assertEqual(entry["Type"], "Service")
            self.assertIn("KonqPopupMenu/Plugin", entry["X-KDE-ServiceTypes"])
            self.assertTrue(entry["MimeType"].strip(";"))
            met |= self.run_desktop_style(actions_of(os.path.join(MENUS, name)))
        self.assertEqual(met, OPTIONS)

    def test_nemo_actions(self):
        met = set()
        for name in (n for n in os.listdir(MENUS) if n.endswith(".nemo_action")):
            action = groups_of(os.path.join(MENUS, name))["Nemo Action"]
            self.assertEqual(action["Selection"], "notnone")
            self.assertTrue(action.get("Mimetypes") or action.get("Extensions"))
            met |= self.run_desktop_style([(action["Name"], action["Exec"])])
        self.assertEqual(met, OPTIONS)

    def test_thunar_archive_plugin_script(self):
        script = os.path.join(MENUS, "tovask.tap")
        for action, option in (("extract-here", "--extract-here"),
                               ("extract-to", "--extract-to-folder"), ("create", "--compress")):
            with self.subTest(action=action):
                self.fresh_home()
                self.run_and_check(option, [script, action, self.work] + self.selection(option))
        for refused in ([script, "add", self.work, "x"], [script]):
            self.assertEqual(subprocess.run(refused, env=self.env).returncode, 1)

    def test_nautilus_extension(self):
        source = os.path.join(MENUS, "tovask-nautilus.py")
        work = self.fresh_home()
        py_compile.compile(source, cfile=os.path.join(self.home, "x.pyc"), doraise=True)
        module = import_with_fake_nautilus(source)

        def item_labels(*args):
            return [item.label for item in module.TovaskMenuProvider().get_file_items(*args)]

        archive = FakeFile(os.path.join(work, "x.tar.gz"), "application/x-compressed-tar")
        other = FakeFile(os.path.join(work, "loose.tvk"), "application/x-tovask")
        text = FakeFile(os.path.join(work, "src/docs/a.txt"), "text/plain")
        folder = FakeFile(os.path.join(work, "src/docs"), "inode/directory")
        cases = [
            ([archive], ["解压到此处", "解压到 x/", "压缩为 x.tar.tvk"]),
            ([archive, other], ["解压到此处", "解压到同名文件夹", "压缩为 work.tvk"]),
            ([text], ["压缩为 a.tvk"]),
            ([folder], ["压缩为 docs.tvk"]),
            ([other, text], ["压缩为 work.tvk"]),
            ([FakeFile("/x.zip", "application/zip", scheme="sftp")], []),
        ]
        for files, labels in cases:
            self.assertEqual(item_labels(files), labels)
        self.assertEqual(item_labels(None, [archive]), cases[0][1])  # window first (Nautilus < 43)

        started = []
        module.start = started.append
        for index, option in enumerate(("--extract-here", "--extract-to-folder", "--compress")):
            with self.subTest(option=option):
                self.fresh_home()
                mime = "inode/directory" if option == "--compress" else "application/x-tovask"
                files = [FakeFile(path, mime) for path in self.selection(option)]
                items = module.TovaskMenuProvider().get_file_items(files)
                items[index if option != "--compress" else -1].activate()
                self.assertEqual(started[-1][:2], ["tovask", option])
                self.run_and_check(option, started[-1])


class FakeFile:
    """What the extension reads of a Nautilus.FileInfo."""

    def __init__(self, path, mime, scheme="file"):
        self.path, self.mime, self.scheme = path, mime, scheme

    def get_uri_scheme(self):
        return self.scheme

    def get_location(self):
        return types.SimpleNamespace(get_path=lambda: self.path)

    def get_mime_type(self):
        return self.mime

    def is_directory(self):
        return self.mime == "inode/directory"


def import_with_fake_nautilus(source):
    """The extension imported with stand-ins for gi, GObject and Nautilus."""

    class MenuItem:
        def __init__(self, name, label, tip, icon):
            self.label, self.handlers = label, []

        def connect(self, signal, handler):
            self.handlers.append(handler) if signal == "activate" else None

        def activate(self):
            for handler in self.handlers:
                handler(self)

    gi = types.ModuleType("gi")
    gi.require_version = lambda name, version: None
    gi.repository = types.ModuleType("gi.repository")
    gi.repository.GObject = types.SimpleNamespace(GObject=type("GObject", (), {}))
    gi.repository.Nautilus = types.SimpleNamespace(MenuProvider=type("MenuProvider", (), {}),
                                                   MenuItem=MenuItem)
    module = types.ModuleType("tovask_nautilus")
    saved = dict(sys.modules)
    sys.modules.update({"gi": gi, "gi.repository": gi.repository})
    try:
        with open(source, encoding="utf-8") as f:
            exec(compile(f.read(), source, "exec"), module.__dict__)
    finally:
        sys.modules.clear()
        sys.modules.update(saved)
    return module


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
