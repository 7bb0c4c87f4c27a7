"""The front end in headless Chromium against the real binary: save, load, reconnect.

Chromium is driven through its DevTools protocol. Set W10_SCREENSHOT to a PNG
path to keep a picture of the page after a plan was loaded back.
"""
import asyncio
import base64
import itertools
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.request

import websockets

import harness

CHROMIUM = "/usr/bin/chromium"
DEVTOOLS = "http://127.0.0.1:9222/json"
PAGE_URL = "http://127.0.0.1/"
REPO_DIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dist")


class Browser:
    """Headless Chromium with a fresh profile and the DevTools port open."""

    def __init__(self):
        if not os.access(CHROMIUM, os.X_OK):
            raise RuntimeError(f"{CHROMIUM} is missing: install the Debian package 'chromium' "
                               "(scripts/install-deps.sh) to run the browser test")
        self.profile = tempfile.mkdtemp(prefix="w10-chromium-")
        self.log = open(os.path.join(self.profile, "chromium.log"), "wb")
        self.process = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-dev-shm-usage", "--window-size=1200,1000", "--remote-debugging-port=9222",
             f"--user-data-dir={self.profile}", "about:blank"],
            stdout=self.log, stderr=self.log)

    def page_socket_url(self, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                break
            try:
                with urllib.request.urlopen(DEVTOOLS, timeout=2) as answer:
                    pages = [t for t in json.load(answer) if t.get("type") == "page"]
                if pages:
                    return pages[0]["webSocketDebuggerUrl"]
            except OSError:
                pass
            time.sleep(0.1)
        with open(self.log.name, "rb") as log:
            raise RuntimeError("chromium offered no page to drive:\n" + log.read()[-4000:].decode(errors="replace"))

    def close(self):
        self.process.kill()
        self.process.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    """One DevTools session on a page: commands, and JavaScript run in it."""

    def __init__(self, socket):
        self.socket = socket
        self.ids = itertools.count(1)
        self.pending = {}
        self.reader = asyncio.create_task(self.read())

    @classmethod
    async def attach(cls, url):
        return cls(await websockets.connect(url, max_size=None, ping_interval=None))

    async def read(self):
        async for text in self.socket:
            message = json.loads(text)
            future = self.pending.pop(message.get("id"), None)
            if future and not future.done():
                future.set_result(message)

    async def call(self, method, **params):
        number = next(self.ids)
        future = asyncio.get_running_loop().create_future()
        self.pending[number] = future
        await self.socket.send(json.dumps({"id": number, "method": method, "params": params}))
        message = await asyncio.wait_for(future, 30)
        if "error" in message:
            raise AssertionError(f"{method}: {message['error']}")
        return message["result"]

    async def run(self, expression):
        result = await self.call("Runtime.evaluate", expression=expression,
                                 returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise AssertionError(f"page script failed: {result['exceptionDetails']}\n{expression}")
        return result["result"].get("value")

    async def until(self, expression, timeout=15.0):
        deadline = time.monotonic() + timeout
        while True:
            value = await self.run(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"never true: {expression}; status: {await self.status()!r}")
            await asyncio.sleep(0.05)

    async def open(self, url):
        await self.call("Page.navigate", url=url)
        await self.until("document.readyState === 'complete' && document.body.dataset.ready === 'yes'")

    async def status(self):
        return await self.run("document.getElementById('status').textContent")

    async def screenshot(self, path):
        shot = await self.call("Page.captureScreenshot", format="png", captureBeyondViewport=True)
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))

    async def close(self):
        await self.socket.close()
        self.reader.cancel()


# Page-side helpers: fill the form the way a user would, and read it back.
FORM_SCRIPT = """
var w10 = {
  set(element, value) {
    element.value = value;
    element.dispatchEvent(new Event("input", { bubbles: true }));
  },
  fill(menu, name, meals) {
    w10.set(document.getElementById("menu"), menu);
    w10.set(document.getElementById("name"), name);
    for (const [meal, items] of Object.entries(meals)) {
      const box = document.getElementById(meal);
      items.forEach(([key, weight], i) => {
        if (i >= box.querySelectorAll(".item").length) box.querySelector(".add").click();
        const row = box.querySelectorAll(".item")[i];
        w10.set(row.querySelector(".key"), key);
        w10.set(row.querySelector(".weight"), weight);
      });
    }
  },
  rows(meal) {
    return [...document.getElementById(meal).querySelectorAll(".item")]
      .map((row) => [row.querySelector(".key").value, row.querySelector(".weight").value]);
  },
  lines() {
    return [...document.querySelectorAll("#lines li")].map((li) => li.textContent);
  },
};
"""

PLAN = {"breakfast": [["apple", "150"]],
        "lunch": [["rice", "200.5"], ["tea: green", "0.125"]],
        "dinner": [["soup", "300"]]}
PEAR_TEXT = "breakfast\npear:80.00\nmorning\nlunch\nafternoon\ndinner\n"
PLAN_TEXT = "breakfast\napple:150.00\nmorning\nlunch\nrice:200.50\ntea: green:0.12\nafternoon\ndinner\nsoup:300.00\n"


class FrontEnd(unittest.IsolatedAsyncioTestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = Browser()
        cls.server = harness.Server()
        shutil.copytree(REPO_DIST, cls.server.path("dist"), dirs_exist_ok=True)
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.__exit__()

    async def asyncSetUp(self):
        self.page = await Page.attach(await asyncio.to_thread(self.browser.page_socket_url))
        await self.open_page()

    async def asyncTearDown(self):
        await self.page.close()

    async def open_page(self):
        await self.page.open(PAGE_URL)
        await self.page.run(FORM_SCRIPT)

    async def save(self, menu, name, meals):
        await self.page.run(f"w10.fill({json.dumps(menu)}, {json.dumps(name)}, {json.dumps(meals)});"
                            "document.getElementById('save').click()")

    async def load(self, name):
        await self.page.run(f"w10.set(document.getElementById('name'), {json.dumps(name)});"
                            "document.getElementById('load').click()")
        await self.page.until("/^(Loaded|No plan|Cannot)/.test(document.getElementById('status').textContent)")
        return await self.page.status()

    async def plan_file(self, name, expected, directory="variety-diets", timeout=10.0):
        """The plan file's text, waiting for it to be written (after the seventh message)."""
        path = self.server.path(directory, name + ".txt")
        deadline = time.monotonic() + timeout
        text = None
        while text != expected and time.monotonic() < deadline:
            await asyncio.sleep(0.05)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    text = f.read().decode(errors="replace")
        return text

    async def test_saved_plan_is_written_and_loads_back_into_the_form(self):
        await self.save("v", "day one", PLAN)
        await self.page.until("document.getElementById('status').textContent.startsWith('Saved')")
        self.assertEqual(await self.plan_file("day one", PLAN_TEXT), PLAN_TEXT)

        await self.open_page()  # a fresh form, so what shows next came from the server
        self.assertEqual(await self.load("day one"), "Loaded “day one”.")
        self.assertEqual(await self.page.run("w10.lines()"), PLAN_TEXT.splitlines())

        await self.page.run("document.getElementById('fill').click()")
        expected_rows = {"breakfast": [["apple", "150.00"]], "morning": [["", ""]],
                         "lunch": [["rice", "200.50"], ["tea: green", "0.12"]],
                         "afternoon": [["", ""]], "dinner": [["soup", "300.00"]]}
        for meal, rows in expected_rows.items():
            with self.subTest(meal=meal):
                self.assertEqual(await self.page.run(f"w10.rows('{meal}')"), rows)

        if os.environ.get("W10_SCREENSHOT"):
            await self.page.screenshot(os.environ["W10_SCREENSHOT"])

    async def test_missing_plan_is_reported_as_not_found(self):
        self.assertEqual(await self.load("no such plan"), "No plan named “no such plan”.")
        self.assertEqual(await self.page.run("w10.lines()"), [])
        self.assertTrue(await self.page.run("document.getElementById('fill').disabled"))

    async def test_refused_input_is_never_reported_as_saved(self):
        cases = [("a/b", {"breakfast": [["apple", "1"]]}),
                 ("", {"breakfast": [["apple", "1"]]}),
                 ("half row", {"breakfast": [["apple", ""]]}),
                 ("negative", {"breakfast": [["apple", "-1"]]})]
        for name, meals in cases:
            with self.subTest(name=name, meals=meals):
                await self.open_page()
                await self.save("v", name, meals)
                await asyncio.sleep(0.3)
                self.assertEqual(await self.page.status(), "")
                self.assertFalse(await self.page.run("document.getElementById('plan').checkValidity()"))
        self.assertFalse(os.path.exists(self.server.path("variety-diets", "half row.txt")))

    async def test_normal_menu_saves_into_normal_diets(self):
        try:
            await self.save("n", "normal day", {"breakfast": [["pear", "80"]]})
            await self.page.until("document.getElementById('status').textContent.startsWith('Saved')")
            self.assertEqual(await self.plan_file("normal day", PEAR_TEXT, "normal-diets"), PEAR_TEXT)
        finally:  # the switch to normal-diets lasts as long as the process
            await asyncio.to_thread(self.server.kill)
            await asyncio.to_thread(self.server.start)

    async def test_page_reconnects_after_the_server_comes_back(self):
        await self.save("v", "before", {"breakfast": [["pear", "80"]]})
        await self.page.until("document.getElementById('status').textContent.startsWith('Saved')")
        self.assertEqual(await self.plan_file("before", PEAR_TEXT), PEAR_TEXT)

        await asyncio.to_thread(self.server.kill)
        await self.page.until("document.getElementById('status').textContent.startsWith('Connection lost')")
        await asyncio.to_thread(self.server.start)

        await self.page.run("w10.set(document.getElementById('name'), 'after');"
                            "document.getElementById('save').click()")
        await self.page.until("document.getElementById('status').textContent.startsWith('Saved')")
        self.assertEqual(await self.plan_file("after", PEAR_TEXT), PEAR_TEXT)
        self.assertEqual(await self.load("before"), "Loaded “before”.")


if __name__ == "__main__":
    unittest.main(verbosity=2)
