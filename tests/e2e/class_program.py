"""One program for all tests of a class.

harness.ProgramTestCase starts the program for every test; tests that only
look at pages can share one run, which keeps a module's run time down. The
tests of such a class must not depend on each other: each loads the page it
needs first.
"""

import os
import sys
import unittest

import harness


class ClassProgramTestCase(harness.ProgramTestCase):
    """Starts the program once, before the first test of the class, in a
    fresh home of its own; stops it after the last. Tests reach it through
    the usual attributes (driver, program_pid, window, folders, site)."""

    _holder = None

    @classmethod
    def prepare_class_home(cls, folders):
        """Hook: runs before the program starts, with the class's home."""

    @classmethod
    def program_env(cls):
        """Hook: extra environment for the program (see UserFolders.env)."""
        return {}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not os.environ.get("DISPLAY"):
            raise unittest.SkipTest("no display: run under run_with_display.sh")
        # A stand-in test case owns the run; the real tests borrow it.
        holder = harness.ProgramTestCase("runTest")
        holder.program = cls.program_path()
        holder.site = harness.fixture_site()
        holder.folders = harness.UserFolders()
        cls.addClassCleanup(holder.folders.remove)
        cls.addClassCleanup(holder.stop_program)
        cls.prepare_class_home(holder.folders)
        holder.launch(**cls.program_env())
        cls._holder = holder


    def setUp(self):
        holder = type(self)._holder
        if not harness.is_running(holder.program_pid):
            self.fail("the program of this test class is no longer running")
        self._borrow(holder)
        self.site.clear_requests()
        self.addCleanup(self._show_output_on_failure)
        self.watch_policy_reports()

    def _borrow(self, holder):
        self.program = holder.program
        self.site = holder.site
        self.folders = holder.folders
        self.driver = holder.driver
        self.webdriver_server = holder.webdriver_server
        self.program_pid = holder.program_pid
        self._window = None

    def _show_output_on_failure(self):
        if self._has_failed() and self.webdriver_server is not None:
            sys.stderr.write(f"\n--- program output ({self.id()}):\n"
                             f"{self.webdriver_server.log_tail()}\n")
