"""The go-to-URL dialog and the toast that every page gets, driven the way the
host drives them: by evaluating showUrlModal() and mivoToast(msg) in the page."""

import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import harness
from class_program import ClassProgramTestCase

ORIGIN = harness.server.ORIGIN
OTHER_ORIGIN = harness.server.OTHER_ORIGIN

# Long enough for a navigation that is going to happen to have started.
NOTHING_HAPPENS_WAIT = 1.0

DIALOG_STATE = """
    const modal = document.getElementById("mivoUrlModal");
    const field = document.getElementById("mivoUrlInput");
    return {
        inline: modal ? modal.style.display : "not in the document",
        shown: modal !== null && getComputedStyle(modal).display !== "none",
        focus: document.activeElement ? document.activeElement.id : null,
        value: field ? field.value : null,
    };
"""

# A keydown as an input method sends it while composing: legacy key code 229.
# WebDriver cannot compose, so the event is made in the page; keyCode is not
# part of KeyboardEventInit, hence the own property.
DISPATCH_KEYDOWN = """
    const [targetId, key, keyCode] = arguments;
    const event = new KeyboardEvent("keydown", {key: key, bubbles: true, cancelable: true, composed: true});
    Object.defineProperty(event, "keyCode", {get: () => keyCode});
    document.getElementById(targetId).dispatchEvent(event);
"""


class PageUiTestCase(ClassProgramTestCase):

    default_page = ORIGIN + "/ui_dialog"

    def show_dialog(self):
        # What the host evaluates for "Go to URL...".
        self.js("showUrlModal();")

    def dialog(self):
        return self.js(DIALOG_STATE)

    def press(self, *keys):
        ActionChains(self.driver).send_keys(*keys).perform()


class UrlDialogTest(PageUiTestCase):

    def setUp(self):
        super().setUp()
        self.open_page()

    def test_hidden_until_shown_then_above_the_page_with_focus_in_field(self):
        self.assertEqual(self.dialog(), {"inline": "none", "shown": False, "focus": "", "value": ""})
        self.assertEqual(
            self.js("return document.querySelector('label[for=mivoUrlInput]').textContent;"),
            "Enter URL to navigate anywhere")

        self.show_dialog()
        self.assertEqual(self.dialog(), {"inline": "block", "shown": True, "focus": "mivoUrlInput",
                                         "value": ""})
        # The overlay covers even a page layer as high as itself.
        on_top = self.js("""
            const r = document.getElementById("pageLayer").getBoundingClientRect();
            const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            return hit.closest("#mivoUrlModal") !== null;""")
        self.assertTrue(on_top, "the page layer (z-index 1000) shows above the open dialog")

    def test_typed_address_is_opened(self):
        field = (By.ID, "mivoUrlInput")
        cases = [
            # (case, text typed, how it is sent, page expected)
            ("Enter, path on this site", "second", "enter", ORIGIN + "/second"),
            ("Enter, address on another site", OTHER_ORIGIN + "/second", "enter",
             OTHER_ORIGIN + "/second"),
            ("Submit button", "/second?from=submit", "submit", ORIGIN + "/second?from=submit"),
        ]
        for name, text, how, expected in cases:
            with self.subTest(name):
                self.open_page()
                self.show_dialog()
                self.driver.find_element(*field).send_keys(text)
                if how == "enter":
                    self.press(Keys.ENTER)
                else:
                    self.driver.find_element(By.ID, "mivoUrlSubmit").click()
                self.wait_for_url(expected)
                self.wait_for_page_loaded()
                # The new page brings a fresh, hidden dialog.
                self.wait_for(lambda: self.js("return typeof showUrlModal === 'function';"),
                              message="the page scripts in the new page")
                self.assertEqual(self.dialog()["inline"], "none")

    def test_empty_field_goes_nowhere_and_dialog_stays(self):
        self.show_dialog()
        self.site.clear_requests()
        self.press(Keys.ENTER)
        self.driver.find_element(By.ID, "mivoUrlSubmit").click()
        time.sleep(NOTHING_HAPPENS_WAIT)
        self.assertTrue(self.still_same_page(), "the page was left or reloaded")
        self.assertEqual(self.driver.current_url, ORIGIN + "/ui_dialog")
        self.assertEqual([r.path for r in self.site.requests() if r.path != "/favicon.ico"], [],
                         "requests after an empty submit")
        self.assertEqual(self.dialog()["inline"], "block")

    def test_escape_hides_only_a_shown_dialog(self):
        # Hidden: Escape leaves the dialog exactly as it was.
        self.press(Keys.ESCAPE)
        self.assertEqual(self.dialog()["inline"], "none")

        cases = [
            # (case, where the focus is when Escape is pressed)
            ("focus in the dialog's field", None),
            ("focus in a field of the page", "pageInput"),
            ("focus nowhere", "body"),
        ]
        for name, focus in cases:
            with self.subTest(name):
                self.show_dialog()
                if focus == "body":
                    self.js("document.activeElement.blur();")
                elif focus:
                    self.js("document.getElementById(arguments[0]).focus();", focus)
                self.press(Keys.ESCAPE)
                self.assertEqual(self.dialog()["inline"], "none")
                self.assertFalse(self.dialog()["shown"])

        # Closed: a second Escape does not bring it back.
        self.press(Keys.ESCAPE)
        self.assertEqual(self.dialog()["inline"], "none")

    def test_close_keeps_the_text_for_the_next_opening(self):
        self.show_dialog()
        self.driver.find_element(By.ID, "mivoUrlInput").send_keys("half typed")
        self.driver.find_element(By.ID, "mivoUrlClose").click()
        self.assertEqual(self.dialog()["inline"], "none")
        self.assertFalse(self.dialog()["shown"])

        self.js("document.getElementById('pageInput').focus();")
        self.show_dialog()
        self.assertEqual(self.dialog(), {"inline": "block", "shown": True, "focus": "mivoUrlInput",
                                         "value": "half typed"})
        self.assertTrue(self.still_same_page())

    def test_opens_after_the_site_rebuilt_its_body(self):
        # Single-page sites may replace everything in the body after loading.
        self.js("const p = document.createElement('p'); p.textContent = 'rebuilt by the site';"
                "const main = document.createElement('main'); main.append(p); document.body.replaceChildren(main);")
        self.show_dialog()
        self.assertEqual(self.dialog(), {"inline": "block", "shown": True, "focus": "mivoUrlInput",
                                         "value": ""})
        self.press(Keys.ESCAPE)
        self.assertFalse(self.dialog()["shown"])

    def test_enter_ending_a_composition_does_not_submit(self):
        self.show_dialog()
        self.driver.find_element(By.ID, "mivoUrlInput").send_keys("second")
        self.js("""
            window.e2eSeen = [];
            document.getElementById("mivoUrlInput").addEventListener("keydown",
                (e) => e2eSeen.push("field " + e.keyCode));
            document.addEventListener("keydown", (e) => e2eSeen.push("document " + e.keyCode));""")

        self.js(DISPATCH_KEYDOWN, "mivoUrlInput", "Enter", 229)
        time.sleep(NOTHING_HAPPENS_WAIT)
        self.assertTrue(self.still_same_page(), "a composing Enter submitted the dialog")
        self.assertEqual(self.js("return e2eSeen;"), [], "listeners that saw the composing Enter")

        # The same event without the composing key code does submit, so the
        # event above was one the dialog would have taken.
        self.js(DISPATCH_KEYDOWN, "mivoUrlInput", "Enter", 13)
        self.wait_for_url(ORIGIN + "/second")


class StrictSitePolicyTest(PageUiTestCase):
    """A site whose content security policy allows no inline style sheets."""

    POLICY = "style-src 'self'"

    def setUp(self):
        super().setUp()
        strict_page = harness.server.Response(
            body=harness.server.render_page("ui_dialog", ORIGIN),
            headers=[("Content-Security-Policy", self.POLICY)])
        self.site.add_route("/ui_dialog_strict", lambda handler: strict_page)
        self.addCleanup(self.site.remove_route, "/ui_dialog_strict")

    def test_dialog_and_toast_keep_their_looks(self):
        self.open_page(ORIGIN + "/ui_dialog_strict")
        self.assertEqual(self.dialog(), {"inline": "none", "shown": False, "focus": "", "value": ""},
                         "the dialog before it is opened")
        self.show_dialog()
        self.assertEqual(self.dialog()["focus"], "mivoUrlInput")
        panel = self.js("""
            const s = getComputedStyle(document.querySelector(".mivo-modal-content"));
            return [s.backgroundColor, s.borderRadius, getComputedStyle(document.getElementById("mivoUrlModal")).position];""")
        self.assertEqual(panel, ["rgb(255, 255, 255)", "10px", "fixed"])

        self.js("mivoToast('strict site');")
        toast = self.js("""
            const node = document.body.lastElementChild;
            const r = node.getBoundingClientRect();
            return [node.textContent, getComputedStyle(node).position, window.innerWidth - r.right, r.height];""")
        self.assertEqual(toast, ["strict site", "fixed", 28, 32])


# In-page record of each toast: when it was added, when its fade began, when
# it was removed (ms after the call), and how it looked 2.5 s after the call.
TOAST_RECORDER = """
    window.isToast = (node) => node.nodeType === 1 && node.style.zIndex === "999999";
    window.e2eToasts = {};
    window.e2eShowToast = function (msg) {
        const record = {called: performance.now()};
        e2eToasts[msg] = record;
        const since = () => performance.now() - record.called;
        const observer = new MutationObserver((mutations) => {
            for (const m of mutations) {
                if (m.type === "childList") {
                    for (const node of m.addedNodes) {
                        if (isToast(node) && node.textContent === msg && !record.node) {
                            record.node = node;
                            record.added = since();
                        }
                    }
                    if (record.node && !record.node.isConnected && record.removed === undefined) {
                        record.removed = since();
                        observer.disconnect();
                    }
                } else if (m.target === record.node && record.node.style.opacity === "0"
                           && record.fade === undefined) {
                    record.fade = since();
                    const style = getComputedStyle(record.node);
                    record.transition = [style.transitionProperty, style.transitionDuration,
                                         style.transitionTimingFunction];
                }
            }
        });
        observer.observe(document.body, {childList: true, subtree: true, attributes: true,
                                         attributeFilter: ["style"]});
        setTimeout(() => {
            const node = record.node;
            record.at2500 = node ? {connected: node.isConnected,
                                    opacity: getComputedStyle(node).opacity} : null;
        }, 2500);
        mivoToast(msg);
    };
"""

TOAST_REPORT = """
    const out = {};
    for (const [msg, r] of Object.entries(window.e2eToasts)) {
        out[msg] = {called: r.called, added: r.added, fade: r.fade, removed: r.removed, at2500: r.at2500,
                    transition: r.transition};
    }
    return out;
"""


class ToastTest(PageUiTestCase):

    def setUp(self):
        super().setUp()
        self.open_page()
        self.js(TOAST_RECORDER)

    def toast_records(self, *messages, timeout=10):
        """The records of `messages`, once all of them have been removed."""
        def all_removed():
            records = self.js(TOAST_REPORT)
            if all(records.get(m, {}).get("removed") is not None for m in messages):
                return records
            return None
        return self.wait_for(all_removed, timeout, message=f"the toasts {messages} to go")

    def toast_box(self, msg):
        return self.js("""
            const node = [...document.body.children].find((n) => isToast(n) && n.textContent === arguments[0]);
            if (!node) return null;
            const r = node.getBoundingClientRect();
            const s = getComputedStyle(node);
            return {right: window.innerWidth - r.right, bottom: window.innerHeight - r.bottom,
                    width: r.width, height: r.height, top: r.top, left: r.left,
                    color: s.color, background: s.backgroundColor, zIndex: s.zIndex,
                    fontSize: s.fontSize, position: s.position, isLast: node === document.body.lastElementChild};
        """, msg)

    def test_shows_three_seconds_then_fades_and_goes(self):
        msg = "Saved <b>report.pdf</b>"
        self.js("e2eShowToast(arguments[0]);", msg)

        box = self.toast_box(msg)
        self.assertIsNotNone(box, "no toast in the body")
        self.assertEqual(
            {k: box[k] for k in ("right", "bottom", "height", "color", "background", "zIndex",
                                 "fontSize", "position", "isLast")},
            {"right": 28, "bottom": 24, "height": 32, "color": "rgb(255, 255, 255)",
             "background": "rgba(0, 0, 0, 0.8)", "zIndex": "999999", "fontSize": "13px",
             "position": "fixed", "isLast": True})
        # The message is text, shown as given: nothing in it becomes markup.
        self.assertEqual(self.js("return document.body.querySelectorAll('b').length;"), 0)

        record = self.toast_records(msg)[msg]
        self.assertLess(record["added"], 100, "ms from the call to the toast")
        self.assertEqual(record["at2500"], {"connected": True, "opacity": "1"},
                         "the toast 2.5 s after the call")
        self.assertIsNotNone(record["fade"], "the toast was never faded")
        self.assertGreaterEqual(record["fade"], 2950, "ms to the fade")
        self.assertLess(record["fade"], 3600, "ms to the fade")
        self.assertEqual(record["transition"], ["transform, opacity", "0.5s, 0.5s", "ease-in, ease-in"])
        self.assertGreaterEqual(record["removed"] - record["fade"], 450, "ms of fading")
        self.assertLess(record["removed"], 4500, "ms until the toast was removed")

    def test_two_toasts_overlap_newest_on_top(self):
        self.js("e2eShowToast('first toast'); setTimeout(() => e2eShowToast('later toast'), 1000);")
        self.wait_for(lambda: self.toast_box("later toast"), message="the second toast")
        first, later = self.toast_box("first toast"), self.toast_box("later toast")
        self.assertIsNotNone(first, "the first toast went before the second came")
        self.assertEqual((first["right"], first["bottom"]), (later["right"], later["bottom"]))
        topmost = self.js("""
            const hit = document.elementFromPoint(window.innerWidth - 28 - 5, window.innerHeight - 24 - 16);
            return hit ? hit.textContent : null;""")
        self.assertEqual(topmost, "later toast")

        records = self.toast_records("first toast", "later toast")
        first, later = records["first toast"], records["later toast"]
        gap = (later["called"] + later["removed"]) - (first["called"] + first["removed"])
        self.assertGreater(gap, 700, "ms between the two removals")
        self.assertLess(gap, 1500, "ms between the two removals")

    def test_toast_shows_above_the_open_dialog(self):
        self.show_dialog()
        self.js("mivoToast('over the dialog');")
        hit = self.js("""
            const node = document.body.lastElementChild;
            const r = node.getBoundingClientRect();
            const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            return [hit === node, hit.closest("#mivoUrlModal") !== null];""")
        self.assertEqual(hit, [True, False], "[the toast is hit, the dialog is hit]")
        self.assertEqual(self.dialog()["inline"], "block")

    def test_empty_message_gives_an_empty_pill_of_minimum_width(self):
        self.js("mivoToast('');")
        box = self.toast_box("")
        self.assertIsNotNone(box)
        # 80 px of content plus 12 px of padding on either side.
        self.assertEqual((box["width"], box["height"]), (80 + 2 * 12, 32))


if __name__ == "__main__":
    unittest.main()
