"""One program per user: a second launch hands over to the running one,
whose window comes back, and ends, whether it starts the program or its
launcher (as the desktop does), which otherwise becomes the program; a run
driven by WebDriver never hands over. The launches share a session bus of
their own, started here."""

import os
import signal
import subprocess
import time
import unittest

import harness
import tray_bus

HAND_OVER_TIMEOUT = 20  # a bound for the second process, not a measure of speed


def launcher_path():
    path = os.environ.get("SORVANI_E2E_LAUNCHER")
    if not path:
        raise unittest.SkipTest("SORVANI_E2E_LAUNCHER is not set (run through CTest)")
    return path


def start_session_bus(folder):
    """A private dbus-daemon; returns (address, process)."""
    process = subprocess.Popen(
        ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
         f"--address=unix:path={os.path.join(folder, 'bus')}"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True)
    address = process.stdout.readline().strip()
    if not address:
        process.kill()
        raise AssertionError("dbus-daemon gave no address")
    return address, process


class SingleInstanceTest(harness.ProgramTestCase):
    start_program = False

    def setUp(self):
        super().setUp()
        self.bus, bus_process = start_session_bus(self.folders.runtime)
        self.addCleanup(lambda: (bus_process.terminate(), bus_process.wait(10)))
        self.launch(DBUS_SESSION_BUS_ADDRESS=self.bus)
        self.wait_for_url(harness.START_URL)

    def program_windows(self):
        """X windows of any process running this program."""
        wanted = os.path.realpath(self.program)
        found = []
        for line in harness.run_tool("wmctrl", "-lp").splitlines():
            fields = line.split(None, 3)
            if len(fields) >= 3 and fields[2].isdigit() and harness.process_exe(int(fields[2])) == wanted:
                found.append(int(fields[0], 16))
        return found

    def second_launch(self, *args, timeout=HAND_OVER_TIMEOUT, program=None):
        env = self.folders.env(DBUS_SESSION_BUS_ADDRESS=self.bus)
        return subprocess.run([program or self.program, *args], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)

    def test_a_second_launch_raises_the_first_window(self):
        self.js("window.e2eSamePage = true;")
        for name, program in [("the launcher", launcher_path()), ("the program", self.program)]:
            with self.subTest(name):
                self.window.request_close()  # minimizes
                self.wait_for(self.window.is_minimized, message="the window to be minimized")
                # A minimized window's page is hidden, as a background tab's:
                # the engine slows its timers and stops its animations.
                self.wait_for(lambda: self.js("return document.visibilityState;") == "hidden",
                              message="the page to be told it is hidden")

                done = self.second_launch(program=program)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.wait_for(lambda: not self.window.is_minimized(), message="the first window to come back")
                self.wait_for(lambda: self.js("return document.visibilityState;") == "visible",
                              message="the page to be told it is shown")
                self.wait_for(
                    lambda: harness.run_tool("xdotool", "getactivewindow").strip() == str(self.window.id),
                    message="the first window to be active")
                self.assertEqual(self.program_windows(), [self.window.id], "windows of the program")
                self.assertTrue(self.js("return window.e2eSamePage === true;"), "the page was loaded again")

    def test_a_run_for_webdriver_never_hands_over(self):
        process = subprocess.Popen([self.program, "--automation"],
                                   env=self.folders.env(DBUS_SESSION_BUS_ADDRESS=self.bus),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: harness.kill_processes([process.pid] + harness.descendants_of(process.pid)))
        self.wait_for(lambda: len(self.program_windows()) == 2, timeout=30, message="a window of its own")
        self.assertIsNone(process.poll(), "the run for WebDriver ended")
        # The first instance still takes the launches handed to it.
        done = self.second_launch()
        self.assertEqual(done.returncode, 0, done.stderr)
        time.sleep(1)
        self.assertEqual(len(self.program_windows()), 2)


RELAUNCH_AFTER = 0.2  # seconds between the quit and the next launch: a double click in a launcher
WINDOW_TIMEOUT = 30  # for the relaunched program's window


class RelaunchAfterQuitTest(unittest.TestCase):
    """A launch right after the program was told to quit, however it was
    told, ends with a window: the quitting program does not take it over. The
    relaunch goes through the launcher, which then becomes the program."""

    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display: run under run_with_display.sh")
        self.program = harness.ProgramTestCase.program_path()
        self.launcher = launcher_path()
        self.site = harness.fixture_site()

    def start(self, folders, bus, name, program):
        log = open(os.path.join(folders.root, f"{name}.log"), "wb")
        self.addCleanup(log.close)
        process = subprocess.Popen([program], env=folders.env(DBUS_SESSION_BUS_ADDRESS=bus),
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        self.addCleanup(lambda: (harness.kill_processes([process.pid] + harness.descendants_of(process.pid)),
                                 process.wait(10)))
        return process

    def quit_with_keys(self, process, bus):
        window = harness.XWindow.of_process(process.pid)
        window.activate()
        harness.wait_for(lambda: int(harness.run_tool("xdotool", "getactivewindow")) == window.id,
                         message="the window to be active")
        harness.run_tool("xdotool", "key", "--clearmodifiers", "ctrl+q")

    def quit_from_tray(self, process, bus):
        tray = tray_bus.Tray(bus)
        harness.wait_for(lambda: "Quit" in tray.items(), timeout=30, message="the tray menu's Quit on the bus")
        tray.click("Quit")

    def quit_with_sigterm(self, process, bus):
        os.kill(process.pid, signal.SIGTERM)

    def test_a_relaunch_right_after_quitting_shows_a_window(self):
        ways = [("Control+Q", self.quit_with_keys), ("the tray's Quit", self.quit_from_tray),
                ("SIGTERM", self.quit_with_sigterm)]
        for name, quit in ways:
            with self.subTest(name):
                folders = harness.UserFolders()
                self.addCleanup(folders.remove)
                bus, bus_process = start_session_bus(folders.runtime)
                self.addCleanup(lambda p=bus_process: (p.terminate(), p.wait(10), p.stdout.close()))
                first = self.start(folders, bus, "first", self.program)
                harness.XWindow.of_process(first.pid)
                harness.wait_for(lambda: self.site.requests("/login"), message="the start page")
                self.site.clear_requests()

                quit(first, bus)
                time.sleep(RELAUNCH_AFTER)
                second = self.start(folders, bus, "second", self.launcher)
                harness.XWindow.of_process(second.pid, timeout=WINDOW_TIMEOUT)
                self.assertEqual(harness.process_exe(second.pid), os.path.realpath(self.program),
                                 "the launcher did not become the program")
                self.assertIsNone(second.poll(), "the relaunched program ended")
                self.assertEqual(first.wait(harness.WAIT_TIMEOUT), 0, "the first program's exit status")
                harness.wait_for(lambda: self.site.requests("/login"), message="the start page, relaunched")
                self.assertIsNone(second.poll(), "the relaunched program ended")


if __name__ == "__main__":
    unittest.main()
