"""The program's own texts in Simplified Chinese, under zh_CN.UTF-8: the menu
bar, the find bar and the permission bar, read through the accessibility tree
on the test's own session bus, and the tray menu, read on that bus as a
desktop's tray reads it. The other tests run in C.UTF-8 and read the same
widgets in English."""

import json
import re
import subprocess
import unittest

import desktop_session
import harness
from class_program import ClassProgramTestCase
from tray_bus import find_object

ORIGIN = harness.server.ORIGIN
FIND_PAGE = ORIGIN + "/find_in_page"
PERMISSION_PAGE = ORIGIN + "/permission_asks"

FILE_MENU = [
    ("menu item", "复制"),
    ("menu item", "剪切"),
    ("menu item", "粘贴"),
    ("menu item", "撤销"),
    ("menu item", "重做"),
    ("menu item", "全选"),
    ("separator", ""),
    ("menu item", "转到网址…"),
    ("separator", ""),
    ("menu item", "切换全屏"),
    ("menu item", "最小化"),
    ("menu item", "隐藏 Sorvani"),
    ("menu item", "隐藏其他"),
    ("menu item", "全部显示"),
    ("separator", ""),
    ("menu item", "关闭窗口"),
    ("menu item", "退出 Sorvani"),
]

COUNT = re.compile(r"^(第 \d+ 项，共 \d+ 项|无匹配结果)$")


class ChineseTextsTest(desktop_session.OnTheTestBus, ClassProgramTestCase):
    program_variable = "SORVANI_E2E_MENU_PROGRAM"

    @classmethod
    def setUpClass(cls):
        locales = subprocess.run(["locale", "-a"], capture_output=True, text=True, check=True).stdout.split()
        if "zh_CN.utf8" not in locales:
            raise AssertionError("the zh_CN.UTF-8 locale is missing: tools/install-deps.sh generates it")
        super().setUpClass()

    @classmethod
    def program_env(cls):
        # LANG alone chooses the language, as on a desktop set up in Chinese.
        return {**super().program_env(), "LANG": "zh_CN.UTF-8", "LANGUAGE": None, "LC_ALL": None,
                "LC_MESSAGES": None}

    def key(self, *keys):
        desktop_session.key(self.window, *keys)

    def test_menu_bar(self):
        self.open_page(FIND_PAGE)
        bar = self.widgets.wait_for("menu bar")
        self.assertEqual([(bar.get_child_at_index(i).get_role_name(), bar.get_child_at_index(i).get_name())
                          for i in range(bar.get_child_count())], [("menu", "文件")])
        menu = bar.get_child_at_index(0)
        self.assertEqual([(menu.get_child_at_index(i).get_role_name(), menu.get_child_at_index(i).get_name())
                          for i in range(menu.get_child_count())], FILE_MENU)

    def test_find_bar(self):
        self.open_page(FIND_PAGE)

        def count():
            counts = [label for label in self.widgets.labels() if COUNT.match(label)]
            return counts[0] if counts else None

        self.key("ctrl+f")
        entry = self.widgets.wait_for("text", "在页面中查找")
        self.wait_for(lambda: "focused" in desktop_session.states(entry), message="the focus in the find bar")
        for name in ("上一个匹配项", "下一个匹配项"):
            self.assertEqual(len(self.widgets.find_all("push button", name)), 1, name)
        for text, expected in (("kettle", "第 1 项，共 4 项"), ("zebra", "无匹配结果")):
            with self.subTest(text=text):
                self.key("ctrl+a")
                desktop_session.type_text(text)
                self.wait_for(lambda: count() == expected, message=f"{expected!r} in the find bar (now {count()!r})")
        self.key("Escape")
        self.wait_for(lambda: not self.widgets.find_all("text", "在页面中查找"), message="the find bar to close")

    def test_permission_bar(self):
        self.open_page(PERMISSION_PAGE)
        self.driver.find_element("id", "notifications").click()
        # The buttons' mnemonics show in brackets, as Chinese desktops write them.
        allow = self.widgets.wait_for("push button", "允许(A)")
        self.assertEqual(len(self.widgets.find_all("push button", "阻止(B)")), 1)
        self.assertIn("localhost:48443 想要显示通知", self.widgets.labels())
        desktop_session.click(allow)
        self.wait_for(lambda: self.js(f"return window.asked[{json.dumps('notifications')}];") == "granted",
                      message="the page to be allowed")

    def test_tray_menu(self):
        import dbus
        bus = dbus.bus.BusConnection(desktop_session.session_bus().address)
        self.addCleanup(bus.close)
        names = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"), "org.freedesktop.DBus")

        def labels():
            # A run for WebDriver owns no well-known name: its connection is found by its process.
            for name in names.ListNames():
                if not name.startswith(":") or names.GetConnectionUnixProcessID(name) != self.program_pid:
                    continue
                path = find_object(bus, name, "com.canonical.dbusmenu")
                if path:
                    menu = dbus.Interface(bus.get_object(name, path), "com.canonical.dbusmenu")
                    _, layout = menu.GetLayout(0, -1, ["label"])
                    return [str(properties.get("label", "")) for _, properties, _ in layout[2]]
            return None

        self.assertEqual(self.wait_for(labels, message="the tray menu on the bus"), ["显示", "登录时启动", "退出"])


if __name__ == "__main__":
    unittest.main()
