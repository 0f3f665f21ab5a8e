"""Start-up failures of the release program that need no display: the
program stops with its message, a non-zero status, and leaves nothing behind."""

import os
import shutil
import subprocess
import tempfile
import unittest

RUN_TIMEOUT = 30


def tree(root):
    """Every path under root, relative to it."""
    found = set()
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


class FatalStartTest(unittest.TestCase):

    def setUp(self):
        self.program = os.environ.get("SORVANI_PROGRAM")
        if not self.program:
            self.skipTest("SORVANI_PROGRAM is not set (run through CTest)")
        self.root = tempfile.mkdtemp(prefix="sorvani-e2e-fatal-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)

    def run_program(self, *args, **env_changes):
        """Runs the program with no display and no XDG folders but those given;
        a None in env_changes removes the variable."""
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("XDG_") and k not in ("DISPLAY", "WAYLAND_DISPLAY", "HOME")}
        for name, value in env_changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        try:
            return subprocess.run([self.program, *args], env=env, cwd=self.root, capture_output=True,
                                  text=True, errors="replace", stdin=subprocess.DEVNULL,
                                  timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail(f"the program was still running after {RUN_TIMEOUT} s")

    def test_no_configuration_folder(self):
        # A missing base is made when its parent exists (a fresh account);
        # one whose parent is missing too is not.
        missing = os.path.join(self.root, "missing", "config")
        cases = [
            # (case, environment, message)
            ("no HOME, no XDG_CONFIG_HOME", {}, "Failed to get data dir"),
            # A relative XDG_CONFIG_HOME is invalid and ignored; there is no HOME to fall back on.
            ("relative XDG_CONFIG_HOME, no HOME", {"XDG_CONFIG_HOME": "relative"},
             "Failed to get data dir"),
            ("XDG_CONFIG_HOME and its parent do not exist", {"XDG_CONFIG_HOME": missing, "HOME": self.home},
             f"Can't create dir {missing}/Sorvani"),
        ]
        for name, env, message in cases:
            with self.subTest(name):
                before = tree(self.root)
                done = self.run_program(**env)
                self.assertNotEqual(done.returncode, 0, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(tree(self.root), before, "files were created")


    def test_automation_is_refused(self):
        # Only the test builds may be driven by WebDriver: the release program
        # says so and stops before it touches anything, even with a desktop
        # session and a configuration folder at hand.
        config = os.path.join(self.home, ".config")
        os.makedirs(config)
        for args in (["--automation"], ["--automation", "--other"], ["--other", "--automation"]):
            with self.subTest(args=args):
                before = tree(self.root)
                done = self.run_program(*args, HOME=self.home, XDG_CONFIG_HOME=config,
                                        DISPLAY=os.environ.get("DISPLAY", ":0"))
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn("--automation is for the test builds only", done.stderr)
                self.assertEqual(tree(self.root), before, "files were created")


if __name__ == "__main__":
    unittest.main()
