"""A page is outside input: a call the bridge cannot take gets a clear
refusal, and the program lives on to answer the next ordinary call. Calls are
posted raw, the way a broken or hostile page script could send them, from a
page of the site that may call the host."""

import json
import unittest
import urllib.parse

import harness
from class_program import ClassProgramTestCase

SAVE = "plugin:window-state|save_window_state"
RESTORE = "plugin:window-state|restore_state"
DEEP = "[" * 200000 + "]" * 200000
GIB = 1 << 30

# Posts one call built from its parts: the head's two lines as given, then the
# JSON text, then `attached` bytes of each listed size, then `surplus` bytes
# nobody declared. Answers {status, text} or {error} when the fetch itself failed.
POST_RAW = """
const [head, json, attached, surplus, done] = arguments;
const encoder = new TextEncoder();
const parts = [encoder.encode(head), encoder.encode(json)];
for (const size of attached) parts.push(new Uint8Array(size).fill(7));
parts.push(new Uint8Array(surplus).fill(9));
let size = 0;
for (const part of parts) size += part.byteLength;
const body = new Uint8Array(size);
let offset = 0;
for (const part of parts) { body.set(part, offset); offset += part.byteLength; }
fetch("sorvani-ipc://localhost/call", {method: "POST", body})
  .then(async (response) => done({status: response.status, text: await response.text()}))
  .catch((error) => done({error: String(error)}));
"""

# Posts a call whose head and JSON text come in the address, as the bridge
# sends a call with one byte array: `query` as given, then a body of `size`
# bytes, or none when `size` is null.
POST_ADDRESSED = """
const [query, size, done] = arguments;
const init = {method: "POST"};
if (size !== null) init.body = new Uint8Array(size).fill(7);
fetch("sorvani-ipc://localhost/call?" + query, init)
  .then(async (response) => done({status: response.status, text: await response.text()}))
  .catch((error) => done({error: String(error)}));
"""

# Posts one part of a call in parts to `path`, with `query` in the address when
# given and a body of `size` bytes, or none when `size` is null.
POST_PART = """
const [path, query, size, done] = arguments;
const init = {method: "POST"};
if (size !== null) init.body = new Uint8Array(size).fill(7);
fetch("sorvani-ipc://localhost" + path + (query ? "?" + query : ""), init)
  .then(async (response) => done({status: response.status, text: await response.text()}))
  .catch((error) => done({error: String(error)}));
"""


def head(command, *lengths):
    return f"{command}\n{','.join(str(n) for n in lengths)}\n"


def refusal(status, text):
    return {"status": status, "text": json.dumps(text)}


def deep(command, before="", after=""):
    json_text = before + DEEP + after
    return (head(command, len(json_text.encode())), json_text)


FULLSCREEN = "shell:is_fullscreen"
SHORTER = refusal(400, "the call is shorter than it says")
LONGER = refusal(400, "the call is longer than it says")
TOO_LARGE = refusal(400, "the call is too large: a call carries at most 4294967296 bytes")
RECURSION = "Invalid arguments: recursion limit exceeded at line 1 column "
PADDED = '{"pad":"' + "a" * 100000 + '"}'

# Each a table of (case, arguments of post(), the answer).
DEEP_CASES = [
    ("is_fullscreen", deep(FULLSCREEN), refusal(500, "invalid arguments for is_fullscreen")),
    ("set_fullscreen", deep("shell:set_fullscreen"), refusal(500, "invalid arguments for set_fullscreen")),
    ("open_url", deep("shell:open_url"), refusal(500, "invalid arguments for open_url")),
    ("save_window_state", deep(SAVE), refusal(500, RECURSION + "129")),
    ("restore_state", deep(RESTORE), refusal(500, RECURSION + "129")),
    ("deep under a key", deep(SAVE, '{"flags":', "}"), refusal(500, RECURSION + "137")),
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
    ("no length list", (FULLSCREEN + "\n",), refusal(400, "malformed bridge call")),
    ("length not a number", (head(FULLSCREEN, "2x"), "{}"), refusal(400, "malformed length list")),
    ("empty length", (f"{FULLSCREEN}\n2,\n", "{}"), refusal(400, "malformed length list")),
    ("bad escape in the name", (head("shell%zz", 2), "{}"), refusal(400, "malformed command name")),
    ("JSON shorter than declared", (head(FULLSCREEN, 5), "{}"), SHORTER),
]

def in_address(text):
    return urllib.parse.quote(text, safe="")


ADDRESSED_CASES = [
    ("the ordinary form", (in_address(head(FULLSCREEN, 2, 4) + "{}"), 4), {"status": 200, "text": "false"}),
    ("an empty byte array, so no body", (in_address(head(FULLSCREEN, 2, 0) + "{}"), None),
     {"status": 200, "text": "false"}),
    ("a body shorter than the address says", (in_address(head(FULLSCREEN, 2, 10) + "{}"), 5), SHORTER),
    ("a body longer than the address says", (in_address(head(FULLSCREEN, 2, 10) + "{}"), 11), LONGER),
    ("a bad escape", ("shell%zz", 3), refusal(400, "the call's address is not well formed")),
    ("an address of over 1 MiB", ("a" * (1024 * 1024 + 1), 3), refusal(400, "the call's address is too long")),
]

GOES_ON = {"status": 202, "text": "null"}
PART_HEAD = in_address(head(FULLSCREEN, 2, 10) + "{}")

# Each a table of (case, the parts as (path, query, body size), the answers).
PARTED_CASES = [
    ("three parts", [("/begin/a1", PART_HEAD, 4), ("/more/a1", None, 4), ("/last/a1", None, 2)],
     [GOES_ON, GOES_ON, {"status": 200, "text": "false"}]),
    ("the head alone first, then an empty last part",
     [("/begin/a2", in_address(head(FULLSCREEN, 2, 0) + "{}"), None), ("/last/a2", None, None)],
     [GOES_ON, {"status": 200, "text": "false"}]),
    ("parts shorter than the head says", [("/begin/b", PART_HEAD, 4), ("/last/b", None, 5)], [GOES_ON, SHORTER]),
    ("parts longer than the head says, found in a middle part",
     [("/begin/c", PART_HEAD, 4), ("/more/c", None, 7), ("/last/c", None, 1)],
     [GOES_ON, LONGER, refusal(400, "no call c is under way")]),
    ("no first part", [("/more/d", None, 3), ("/last/d", None, 3)],
     [refusal(400, "no call d is under way")] * 2),
    ("a second first part", [("/begin/e", PART_HEAD, 4), ("/begin/e", PART_HEAD, 4), ("/last/e", None, 6)],
     [GOES_ON, refusal(400, "a call e is already under way"), {"status": 200, "text": "false"}]),
    ("a head in a later part", [("/begin/f", PART_HEAD, 4), ("/more/f", PART_HEAD, 4), ("/last/f", None, 6)],
     [GOES_ON, refusal(400, "only a call's first part carries its head in the address"),
      {"status": 200, "text": "false"}]),
    ("a head in the parts' bodies that never ends", [("/begin/g", None, 4), ("/last/g", None, 4)],
     [GOES_ON, refusal(400, "malformed bridge call")]),
    ("five calls under way at once", [(f"/begin/h{i}", PART_HEAD, 4) for i in range(5)] +
     [(f"/last/h{i}", None, 6) for i in range(4)],
     [GOES_ON] * 4 + [refusal(400, "too many calls in parts under way")] + [{"status": 200, "text": "false"}] * 4),
    ("an address the bridge does not have", [("/other", None, 3), ("/more/not%20an%20id", None, 3)],
     [refusal(404, "the bridge has no such address")] * 2),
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
        self.wait_for(lambda: self.js("return !!window.sorvaniBridge;"), message="the page bridge")

    def post(self, head_text, json_text="", attached=(), surplus=0):
        return self.js_async(POST_RAW, head_text, json_text, list(attached), surplus)

    def assert_still_answers(self):
        self.assertTrue(harness.is_running(self.program_pid), "the program has ended")
        self.assertEqual(self.post(head(FULLSCREEN, 2), "{}"), {"status": 200, "text": "false"},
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
        self.assertEqual(self.post(head(FULLSCREEN, len(PADDED)), PADDED), {"status": 200, "text": "false"})
        self.assertEqual(self.post(head(FULLSCREEN, 2, 300000), "{}", [300000]), {"status": 200, "text": "false"})

    def test_malformed_heads_are_refused(self):
        self.check(HEAD_CASES)

    def test_calls_with_their_head_in_the_address(self):
        for name, (query, size), expected in ADDRESSED_CASES:
            with self.subTest(name):
                self.assertEqual(self.js_async(POST_ADDRESSED, query, size), expected)
                self.assert_still_answers()

    def test_calls_in_parts(self):
        for name, parts, expected in PARTED_CASES:
            with self.subTest(name):
                self.assertEqual([self.js_async(POST_PART, *part) for part in parts], expected)
                self.assert_still_answers()


if __name__ == "__main__":
    unittest.main()
