"""A window left alone gives back the memory its web process grew: after a
spell with no input and no new page, the program's module in the web process
has the engine release memory as under pressure, and the web process's
anonymous memory drops. The spell is a few seconds here
(SORVANI_TEST_IDLE_RELEASE_SECONDS); input is real pointer motion."""

import itertools
import os
import threading
import time
import unittest

import harness

IDLE_SECONDS = 3
# The program's debug line for each release the web process confirmed.
RELEASED = "its web process released memory"
PAGE = harness.server.ORIGIN + "/second"
OTHER_PAGE = harness.server.ORIGIN + "/app_home"
# What the page grows and drops before the spell (about 80 MiB of objects),
# and the least of it the release must give back: on WebKitGTK 2.50 here it
# gives back about 10 MiB at once, where an idle page moves by less than 1.
GROWN_OBJECTS = 1_200_000
RELEASED_AT_LEAST_MIB = 4
MIB = 1024 * 1024


class IdleMemoryReleaseTest(harness.ProgramTestCase):
    start_program = False

    def setUp(self):
        super().setUp()
        self.launch(SORVANI_TEST_IDLE_RELEASE_SECONDS=str(IDLE_SECONDS), G_MESSAGES_DEBUG="sorvani")

    def releases(self):
        with open(self.webdriver_server.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace").count(RELEASED)

    def web_process_anonymous(self):
        """The web processes' anonymous memory, in bytes (smaps_rollup)."""
        total = 0
        for pid in harness.descendants_of(self.program_pid):
            if os.path.basename(harness.process_exe(pid) or "") != "WebKitWebProcess":
                continue
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Anonymous:"):
                        total += int(line.split()[1]) * 1024
        return total

    def wait_for_releases(self, count):
        self.wait_for(lambda: self.releases() >= count, timeout=IDLE_SECONDS * 5,
                      message=f"release {count} (now {self.releases()})")

    def test_idle_page_releases_once_per_spell_and_keeps_its_state(self):
        self.open_page(PAGE)
        self.js("window.kept = {n: 42}; document.body.dataset.kept = 'yes';")
        # A busy hour's worth of objects, dropped again, before the first spell ends.
        before = self.releases()
        self.js(f"""window.grown = [];
                   for (let i = 0; i < {GROWN_OBJECTS}; i++) window.grown.push({{n: i, text: "item " + i}});""")
        self.js("delete window.grown;")
        grown = self.web_process_anonymous()
        self.assertEqual(self.releases(), before, "released before the page grew: raise IDLE_SECONDS")
        self.wait_for_releases(before + 1)
        # The engine collects and gives back on its own threads, after it answered.
        self.wait_for(lambda: self.web_process_anonymous() < grown - RELEASED_AT_LEAST_MIB * MIB,
                      timeout=IDLE_SECONDS * 2,
                      message=f"the web process's anonymous memory to drop from {grown // MIB} MiB")
        # The spell has ended; only input or a new page starts another.
        time.sleep(IDLE_SECONDS * 2)
        self.assertEqual(self.releases(), before + 1)

        # Nothing was reloaded or lost, and the page's scripts still run.
        self.assertTrue(self.still_same_page())
        self.assertEqual(self.js("return [window.kept.n, document.body.dataset.kept];"), [42, "yes"])
        self.js("showUrlModal();")
        self.assertEqual(self.js("return document.getElementById('mivoUrlModal').style.display;"), "block")

        # A new page starts a new spell, and works after its own release.
        self.open_page(OTHER_PAGE)
        self.wait_for_releases(before + 2)
        self.assertEqual(self.js("return typeof window.sorvaniBridge;"), "object")

    def test_input_postpones_the_release(self):
        self.open_page(PAGE)
        info = self.window.info()
        stop = threading.Event()

        def move_pointer():
            # Back and forth inside the window, so that each step is a motion.
            for dx in itertools.cycle((0, 40)):
                if stop.is_set():
                    return
                harness.run_tool("xdotool", "mousemove", str(info["x"] + info["width"] // 2 + dx),
                                 str(info["y"] + info["height"] // 2))
                time.sleep(0.3)

        mover = threading.Thread(target=move_pointer, daemon=True)
        mover.start()
        try:
            # A release already asked for when the motion began may still answer.
            time.sleep(1)
            before = self.releases()
            time.sleep(IDLE_SECONDS * 3)
            self.assertEqual(self.releases(), before, "released while the pointer moved in the window")
        finally:
            stop.set()
            mover.join()
        self.wait_for_releases(before + 1)


class ModuleFolderTest(harness.ProgramTestCase):
    """The folder the web process takes the program's module from must be the
    program's owner's or root's, and no one else's to write: otherwise nothing
    in it is loaded, and the program says so once. A copy of the test program
    and its module, laid out as in the build tree, shows both ways."""

    start_program = False
    REFUSED = "the program's modules for the web process are not loaded"

    def module_loaded(self):
        for pid in harness.descendants_of(self.program_pid):
            try:
                with open(f"/proc/{pid}/maps") as maps:
                    if "sorvani-web-process.so" in maps.read():
                        return True
            except OSError:
                continue
        return False

    def log(self):
        with open(self.webdriver_server.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def test_a_module_folder_others_can_write_is_refused(self):
        layout = os.path.join(self.folders.root, "build")
        self.program = harness.copy_program(self.program, layout)
        modules = os.path.join(layout, "web-process")

        for mode, loaded in [(0o755, True), (0o777, False), (0o775, False)]:
            with self.subTest(mode=oct(mode)):
                os.chmod(modules, mode)
                self.launch()
                try:
                    self.wait_for_url(harness.START_URL)
                    self.wait_for_page_loaded()
                    self.wait_for(lambda: harness.descendants_of(self.program_pid), message="the web process")
                    if loaded:
                        self.wait_for(self.module_loaded, message="the module in the web process")
                        self.assertNotIn(self.REFUSED, self.log())
                    else:
                        self.assertFalse(self.module_loaded(), "the module was loaded")
                        self.assertEqual(self.log().count(self.REFUSED), 1, self.log())
                        self.assertIn(f"{modules} is writable by", self.log())
                finally:
                    self.stop_program()


if __name__ == "__main__":
    unittest.main()
