"""Quit signals during shutdown: the first one quits; more of them, arriving
while the program saves and closes, change nothing. The program ends of its
own accord, exit status 0, with the window-state file written.

The program is started directly rather than through WebDriver, so that this
test is its parent and sees how it ended."""

import os
import signal
import subprocess
import time
import unittest

import harness
from harness import WINDOW_HEIGHT, WINDOW_WIDTH
from test_window_state import LABEL, decode_states

QUIT_TIMEOUT = 15
REPEAT_FOR = 2.5  # seconds: longer than the program takes to close
REPEAT_EVERY = 0.01


class QuitSignalsTest(unittest.TestCase):

    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display: run under run_with_display.sh")
        self.program = harness.ProgramTestCase.program_path()
        self.site = harness.fixture_site()

    def start(self, folders):
        self.site.clear_requests()
        log = open(os.path.join(folders.root, "program.log"), "wb")
        self.addCleanup(log.close)
        process = subprocess.Popen([self.program], env=folders.env(), stdin=subprocess.DEVNULL,
                                   stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(lambda: harness.kill_processes([process.pid] + harness.descendants_of(process.pid)))
        harness.XWindow.of_process(process.pid)
        harness.wait_for(lambda: self.site.requests("/login"), message="the start page")
        return process

    def test_repeated_quit_signals_neither_kill_nor_stop_the_save(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(number).name):
                folders = harness.UserFolders()
                self.addCleanup(folders.remove)
                process = self.start(folders)
                # The web processes, to clear away should the program die first.
                self.addCleanup(harness.kill_processes, harness.descendants_of(process.pid))

                os.kill(process.pid, number)
                deadline = time.monotonic() + REPEAT_FOR
                while time.monotonic() < deadline and process.poll() is None:
                    os.kill(process.pid, number)
                    time.sleep(REPEAT_EVERY)
                try:
                    status = process.wait(QUIT_TIMEOUT)
                except subprocess.TimeoutExpired:
                    self.fail("the program did not quit")
                self.assertEqual(status, 0, "exit status (negative: the signal that ended it)")
                with open(folders.window_state_file, "rb") as f:
                    states = decode_states(f.read())
                self.assertEqual(list(states), [LABEL])
                self.assertEqual((states[LABEL].width, states[LABEL].height), (WINDOW_WIDTH, WINDOW_HEIGHT))


if __name__ == "__main__":
    unittest.main()
