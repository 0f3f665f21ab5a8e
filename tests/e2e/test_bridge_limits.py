"""What reaches the host from a page is outside input: a call the bridge
cannot take gets a clear refusal, and the program lives on to answer the next
ordinary call. Calls are sent raw (test builds give pages a way to), the way a
broken or hostile web process could send them, from a page of the site that may
call the host."""

import json
import unittest

import harness
from class_program import ClassProgramTestCase

SAVE = "plugin:window-state|save_window_state"
RESTORE = "plugin:window-state|restore_state"
DEEP = "[" * 200000 + "]" * 200000
GIB = 1 << 30

# Sends one call built from its parts: the head's two lines as given, then the
# JSON text, then `attached` bytes of each listed size, then `surplus` bytes
# nobody declared. Answers {ok, text}.
POST_RAW = """
const [head, json, attached, surplus, done] = arguments;
const encoder = new TextEncoder();
const parts = [encoder.encode(head), encoder.encode(json)];
for (const size of attached) parts.push(new Uint8Array(size).fill(7));
parts.push(new Uint8Array(surplus).fill(9));
sorvaniTestPostRaw(parts).then(done);
"""


def head(command, *lengths):
    return f"{command}\n{','.join(str(n) for n in lengths)}\n"


def refusal(text):
    return {"ok": False, "text": json.dumps(text)}


def deep(command, before="", after=""):
    json_text = before + DEEP + after
    return (head(command, len(json_text.encode())), json_text)


FULLSCREEN = "shell:is_fullscreen"
ANSWERED = {"ok": True, "text": "false"}
SHORTER = refusal("the call is shorter than it says")
LONGER = refusal("the call is longer than it says")
TOO_LARGE = refusal("the call is too large: a call carries at most 4294967296 bytes")
RECURSION = "Invalid arguments: recursion limit exceeded at line 1 column "
PADDED = '{"pad":"' + "a" * 100000 + '"}'

# Each a table of (case, arguments of post(), the answer).
DEEP_CASES = [
    ("is_fullscreen", deep(FULLSCREEN), refusal("invalid arguments for is_fullscreen")),
    ("set_fullscreen", deep("shell:set_fullscreen"), refusal("invalid arguments for set_fullscreen")),
    ("open_url", deep("shell:open_url"), refusal("invalid arguments for open_url")),
    ("save_window_state", deep(SAVE), refusal(RECURSION + "129")),
    ("restore_state", deep(RESTORE), refusal(RECURSION + "129")),
    ("deep under a key", deep(SAVE, '{"flags":', "}"), refusal(RECURSION + "137")),
]
LENGTH_CASES = [
    ("JSON of 2^40 bytes", (head(FULLSCREEN, 1 << 40), "{}"), TOO_LARGE),
    ("attachment of 2^40 bytes", (head(FULLSCREEN, 2, 1 << 40), "{}", [3]), TOO_LARGE),
    ("attachment of 3 GiB", (head(FULLSCREEN, 2, 3 * GIB), "{}", [3]), SHORTER),
    ("JSON of 2^64-1 bytes", (head(FULLSCREEN, (1 << 64) - 1), "{}"), TOO_LARGE),
    ("length past 64 bits", (head(FULLSCREEN, 1 << 64), "{}"), TOO_LARGE),
    ("lengths that wrap around 2^64", (head(FULLSCREEN, 2, (1 << 64) - 1, 2), "{}"), TOO_LARGE),
    ("one byte past the limit", (head(FULLSCREEN, 2, 4 * GIB - 1), "{}"), TOO_LARGE),
    ("JSON of 1 GiB", (head(FULLSCREEN, GIB), "{}"), SHORTER),
]
SURPLUS_CASES = [
    ("one byte after a short call", (head(FULLSCREEN, 2), "{}", [], 1), LONGER),
    ("one byte after JSON past the first read", (head(FULLSCREEN, len(PADDED)), PADDED, [], 1), LONGER),
    ("many bytes after a large attachment", (head(FULLSCREEN, 2, 300000), "{}", [300000], 70000), LONGER),
    ("after an empty attachment", (head(FULLSCREEN, 2, 0), "{}", [0], 1), LONGER),
]
HEAD_CASES = [
    ("no length list", (FULLSCREEN + "\n",), refusal("malformed bridge call")),
    ("length not a number", (head(FULLSCREEN, "2x"), "{}"), refusal("malformed length list")),
    ("empty length", (f"{FULLSCREEN}\n2,\n", "{}"), refusal("malformed length list")),
    ("bad escape in the name", (head("shell%zz", 2), "{}"), refusal("malformed command name")),
    ("JSON shorter than declared", (head(FULLSCREEN, 5), "{}"), SHORTER),
]

def peak_memory_kib(pid):
    """The process's peak resident size (VmHWM), in KiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError(f"no VmHWM for process {pid}")


class BridgeLimitsTest(ClassProgramTestCase):

    def setUp(self):
        super().setUp()
        self.go(harness.START_URL)
        self.wait_for_page_loaded()
        self.wait_for(lambda: self.js("return !!window.sorvaniTestPostRaw;"), message="the page bridge")

    def post(self, head_text, json_text="", attached=(), surplus=0):
        return self.js_async(POST_RAW, head_text, json_text, list(attached), surplus)

    def assert_still_answers(self):
        self.assertTrue(harness.is_running(self.program_pid), "the program has ended")
        self.assertEqual(self.post(head(FULLSCREEN, 2), "{}"), ANSWERED,
                         "the next ordinary call")

    def check(self, cases):
        for name, call, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.post(*call), expected)
                self.assert_still_answers()

    def test_deeply_nested_arguments_are_refused(self):
        self.check(DEEP_CASES)

    def test_declared_lengths_beyond_the_body_are_refused_without_allocating_them(self):
        self.check(LENGTH_CASES[:-1])
        before = peak_memory_kib(self.program_pid)
        self.check(LENGTH_CASES[-1:])
        grown = peak_memory_kib(self.program_pid) - before
        self.assertLess(grown, 64 * 1024, f"peak memory grew by {grown} KiB for a 2-byte body")

    def test_bytes_past_the_declared_end_are_refused(self):
        self.check(SURPLUS_CASES)
        # The same calls without the surplus are taken.
        self.assertEqual(self.post(head(FULLSCREEN, len(PADDED)), PADDED), ANSWERED)
        self.assertEqual(self.post(head(FULLSCREEN, 2, 300000), "{}", [300000]), ANSWERED)

    def test_malformed_heads_are_refused(self):
        self.check(HEAD_CASES)


if __name__ == "__main__":
    unittest.main()
