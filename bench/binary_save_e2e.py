"""How long a page-built file takes to reach the downloads folder in the real
program: download_file_by_binary called through the page bridge, with the
bytes as a Uint8Array (carried raw) and, for comparison, as a plain list of
numbers (carried as JSON text); and the whole path a user's click takes, an
object-URL link clicked without being in the document.

Goal: 50 MB as a Uint8Array in at most 1.5 s from the call to the reply.

Run by hand, from the repository root, inside a display with a window
manager (the test build of the program, with its fixture site):

    SORVANI_E2E_PROGRAM=<build>/tests/e2e/sorvani-e2e \\
      bash tests/e2e/run_with_display.sh /usr/bin/python3 bench/binary_save_e2e.py [rounds]

Prints one line per case: the median and the fastest round, from the call in
the page to the reply in the page, and to the file complete on disk (seen by
polling the folder every 2 ms, so that figure can be up to 2 ms late).
"""

import os
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import harness  # noqa: E402

MB = 1000 * 1000
ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 3

# Builds window.benchBytes: n bytes of a pattern, outside the timed part.
BUILD = """
    const n = arguments[0];
    const bytes = new Uint8Array(n);
    for (let i = 0; i < n; i++) bytes[i] = (i * 31 + 7) & 255;
    window.benchBytes = bytes;
    window.benchList = null;
"""

LIST = """
    const started = performance.now();
    window.benchList = Array.from(window.benchBytes);
    return performance.now() - started;
"""

# Times one call; answers with the wall-clock times of the call and the reply.
CALL = """
    const [filename, form, done] = arguments;
    const binary = form === "list" ? window.benchList : window.benchBytes;
    const called = performance.timeOrigin + performance.now();
    sorvaniBridge.invoke("download_file_by_binary", {params: {filename, binary}}).then(
        (value) => done({called, replied: performance.timeOrigin + performance.now(), value}),
        (reason) => done({called, replied: performance.timeOrigin + performance.now(), error: String(reason)}));
"""

# The user's path: an object URL given to a link that is never put into the
# document; the program's page script reads it and calls the command.
CLICK = """
    const [filename, done] = arguments;
    const url = URL.createObjectURL(new Blob([window.benchBytes]));
    const link = document.createElement("a");
    link.href = url;
    link.download = filename;
    const called = performance.timeOrigin + performance.now();
    link.click();
    done({called});
"""


class FileWatch:
    """Notes when `path` first holds `size` bytes."""

    def __init__(self, path, size):
        self.path, self.size, self.seen = path, size, None
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop:
            try:
                if os.stat(self.path).st_size == self.size:
                    self.seen = time.time() * 1000
                    return
            except FileNotFoundError:
                pass
            time.sleep(0.002)

    def wait(self, timeout):
        self._thread.join(timeout)
        self._stop = True
        return self.seen


class Bench(harness.ProgramTestCase):
    """Borrows the harness's program start-up; not a test."""

    def runTest(self):  # noqa: N802 - unittest's name
        pass


def main():
    if not os.environ.get("DISPLAY"):
        sys.exit("no display: run under tests/e2e/run_with_display.sh")
    bench = Bench()
    bench.program = Bench.program_path()
    bench.site = harness.fixture_site()
    bench.folders = harness.UserFolders()
    bench.launch()
    bench.driver.set_script_timeout(600)
    downloads = bench.folders.downloads
    results = []
    try:
        bench.go(harness.START_URL)
        bench.wait_for_page_loaded()
        bench.wait_for(lambda: bench.js("return !!document.getElementById('pack-top-dom');"),
                       message="the page scripts")
        cases = [
            ("Uint8Array", "bytes", 10 * MB),
            ("Uint8Array", "bytes", 50 * MB),
            ("list of numbers", "list", 10 * MB),
            ("object-URL link click", "click", 50 * MB),
        ]
        built = None
        for label, form, size in cases:
            if built != size:
                bench.js(BUILD, size)
                built = size
            list_ms = bench.js(LIST) if form == "list" else None
            replies, on_disk = [], []
            for round_number in range(ROUNDS):
                name = f"{form}-{size // MB}MB-{round_number}.bin"
                watch = FileWatch(os.path.join(downloads, name), size)
                if form == "click":
                    outcome = bench.js_async(CLICK, name)
                else:
                    outcome = bench.js_async(CALL, name, form)
                    if "error" in outcome:
                        raise RuntimeError(f"{label}, {size // MB} MB: {outcome['error']}")
                    replies.append(outcome["replied"] - outcome["called"])
                seen = watch.wait(600)
                if seen is None:
                    raise RuntimeError(f"{label}, {size // MB} MB: no complete file after 600 s")
                on_disk.append(seen - outcome["called"])
                os.remove(os.path.join(downloads, name))
            results.append((label, size, replies, on_disk, list_ms))
    finally:
        bench.stop_program()
        bench.folders.remove()

    def figure(values):
        if not values:
            return "        -        "
        return f"{statistics.median(values) / 1000:7.3f} s ({min(values) / 1000:.3f})"

    print(f"download_file_by_binary in the real program, {ROUNDS} rounds; median (fastest)")
    print(f"{'form':<24}{'size':>7}  {'call to reply':<20}{'call to file on disk':<22}")
    for label, size, replies, on_disk, list_ms in results:
        print(f"{label:<24}{size // MB:>4} MB  {figure(replies):<20}{figure(on_disk):<22}")
        if list_ms is not None:
            print(f"{'':<24}        (turning the bytes into that list took {list_ms / 1000:.3f} s before the call)")
    goal = [r for r in results if r[0] == "Uint8Array" and r[1] == 50 * MB][0]
    verdict = "met" if max(goal[2]) <= 1500 else "NOT met"
    print(f"goal, 50 MB as a Uint8Array in at most 1.5 s to the reply: {verdict} (slowest {max(goal[2]) / 1000:.3f} s)")


if __name__ == "__main__":
    main()
