// The front end in Debian's Chromium, driven by Playwright, against the real
// binary: saving and loading, totals, recent plans, refused names, keyboard
// entry, the print view, and an accessibility check with axe-core at desktop
// and phone widths. Set W10_SCREENSHOT_DIR to keep a picture of each width.
import { after, before, beforeEach, afterEach, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, renameSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { chromium } from "playwright-core";

import { Server } from "./server.mjs";

const CHROMIUM = "/usr/bin/chromium";
const PAGE_URL = "http://127.0.0.1/";
const AXE = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
const DESKTOP = { width: 1280, height: 900 };
const PHONE = { width: 390, height: 844 };

const PLAN = {
  breakfast: [["apple", "150"]],
  lunch: [["rice", "200.5"], ["tea: green", "0.125"]],
  dinner: [["soup", "300"]],
};
const PLAN_TEXT = "breakfast\napple:150.00\nmorning\nlunch\nrice:200.50\ntea: green:0.12\nafternoon\ndinner\nsoup:300.00\n";
const PEAR_TEXT = "breakfast\npear:80.00\nmorning\nlunch\nafternoon\ndinner\n";

let browser;
let server;
let page;  // one page for all tests: a new one costs seconds
let problems = [];  // failed requests and console errors of the current test

before(async () => {
  assert.ok(existsSync(CHROMIUM), `${CHROMIUM} is missing: scripts/install-deps.sh installs it`);
  server = new Server();
  await server.start();
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--disable-gpu", "--disable-dev-shm-usage"] });
  page = await browser.newPage({ viewport: DESKTOP });
  watchForProblems();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Each test starts from a fresh page at desktop width that remembers no plan.
beforeEach(async () => {
  problems = [];
  await page.setViewportSize(DESKTOP);
  await page.emulateMedia({ media: "screen" });
  await openPage();
  await page.evaluate(() => localStorage.clear());
  await openPage();
});

afterEach(() => {
  assert.deepEqual(problems, [], "the page had failed requests or console errors");
});

function watchForProblems() {
  page.on("requestfailed", (request) => {
    // A WebSocket cut by a server restart is expected where a test restarts it.
    // The icon is fetched after the load event, so the next navigation may
    // cut it where the server is slower (the .exe under Wine); its status is
    // still checked below.
    const error = request.failure()?.errorText;
    const iconCut = request.url().endsWith("/icon.svg") && error === "net::ERR_ABORTED";
    if (!request.url().startsWith("ws:") && !iconCut) problems.push(`${request.url()}: ${error}`);
  });
  page.on("response", (response) => {
    if (response.status() >= 400) problems.push(`${response.url()}: ${response.status()}`);
  });
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page: ${error.message}`));
}

async function openPage() {
  await page.goto(PAGE_URL);
  await page.waitForFunction(() => document.body.dataset.ready === "yes");
}

// Fills the form the way a user would: one row a food, added with the meal's button.
async function fill(menu, name, meals) {
  await page.selectOption("#menu", menu);
  await page.fill("#name", name);
  for (const [meal, items] of Object.entries(meals)) {
    for (const [i, [key, weight]] of items.entries()) {
      const rows = page.locator(`#${meal} .item`);
      if (i >= (await rows.count())) await page.click(`#${meal} .add`);
      await rows.nth(i).locator(".key").fill(key);
      await rows.nth(i).locator(".weight").fill(weight);
    }
  }
}

async function statusText() {
  return page.locator("#status").textContent();
}

async function waitForStatus(pattern) {
  await page.waitForFunction((source) => new RegExp(source).test(document.getElementById("status").textContent),
    pattern.source, { timeout: 15000 }).catch(async (error) => {
    throw new Error(`status never matched ${pattern}: ${JSON.stringify(await statusText())}`, { cause: error });
  });
  return statusText();
}

async function save(menu, name, meals) {
  await fill(menu, name, meals);
  await page.click("#save");
  return waitForStatus(/^(Saved|Cannot|Connection|Something|“)/);
}

async function load(name) {
  await page.fill("#name", name);
  await page.click("#load");
  return waitForStatus(/^(Loaded|No plan|Cannot|Connection)/);
}

async function rows(meal) {
  return page.locator(`#${meal} .item`).evaluateAll((items) =>
    items.map((row) => [row.querySelector(".key").value, row.querySelector(".weight").value]));
}

async function totals() {
  return page.evaluate(() => ({
    ...Object.fromEntries([...document.querySelectorAll(".meal")]
      .map((meal) => [meal.id, meal.querySelector(".meal-total output").textContent])),
    day: document.getElementById("day-total").textContent,
  }));
}

async function recentOnScreen() {
  return page.locator("#recent-list button").allTextContents();
}

// Counts the WebSocket messages the page sends from now on.
function countSentFrames() {
  const sent = { frames: 0 };
  const count = () => { sent.frames += 1; };
  page.on("websocket", (socket) => socket.on("framesent", count));
  return sent;
}

async function axeViolations() {
  await page.addScriptTag({ path: AXE });
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({ id: v.id, nodes: v.nodes.map((n) => n.target.join(" ")) }));
  });
}

test("a saved plan is written, checked by loading it back, and loads into a fresh form", async () => {
  assert.equal(await save("v", "day one", PLAN), "Saved “day one”.");
  assert.equal(server.planText("variety-diets", "day one"), PLAN_TEXT);

  await openPage();  // a fresh form, so what shows next came from the server
  assert.equal(await load("day one"), "Loaded “day one”.");
  assert.deepEqual(await page.locator("#lines li").allTextContents(), PLAN_TEXT.trimEnd().split("\n"));

  await page.click("#fill");
  const expected = {
    breakfast: [["apple", "150.00"]], morning: [["", ""]],
    lunch: [["rice", "200.50"], ["tea: green", "0.12"]], afternoon: [["", ""]], dinner: [["soup", "300.00"]],
  };
  for (const [meal, want] of Object.entries(expected)) assert.deepEqual(await rows(meal), want, meal);
  assert.equal((await totals()).day, "650.62 g");
});

test("a save the server could not write is not reported as saved", async () => {
  const plans = server.path("variety-diets");
  renameSync(plans, `${plans}.away`);
  try {
    assert.match(await save("v", "unwritten", { breakfast: [["apple", "1"]] }),
      /^“unwritten” was sent, but loading it back did not give the plan/);
  } finally {
    renameSync(`${plans}.away`, plans);
  }
  assert.equal(await page.getAttribute("#status", "data-kind"), "error");
  assert.deepEqual(await recentOnScreen(), []);
});

test("a missing plan is reported as not found and is not remembered", async () => {
  assert.equal(await load("no such plan"), "No plan named “no such plan”.");
  assert.equal(await page.locator("#lines li").count(), 0);
  assert.ok(await page.locator("#fill").isDisabled());
  assert.deepEqual(await recentOnScreen(), []);
});

test("totals follow every change of weight, row and meal", async () => {
  const steps = [
    ["first weight", () => page.fill("#breakfast .weight", "150"), { breakfast: "150 g", day: "150 g" }],
    ["decimal weight", () => page.fill("#lunch .weight", "1000.25"), { lunch: "1,000.25 g", day: "1,150.25 g" }],
    ["second row", async () => {
      await page.click("#lunch .add");
      await page.locator("#lunch .weight").nth(1).fill("0.5");
    }, { lunch: "1,000.75 g", day: "1,150.75 g" }],
    ["weight that is no number yet", () => page.locator("#dinner .weight").pressSequentially("-"), { dinner: "0 g", day: "1,150.75 g" }],
    ["row removed", () => page.locator("#lunch .remove").first().click(), { lunch: "0.5 g", day: "150.5 g" }],
    ["meals cleared", () => page.click("#clear"), { breakfast: "0 g", lunch: "0 g", day: "0 g" }],
  ];
  for (const [step, act, want] of steps) {
    await act();
    const got = await totals();
    for (const [where, text] of Object.entries(want)) assert.equal(got[where], text, `${step}: ${where}`);
  }
});

test("recent plans are kept in this browser, newest first, and load with one click", async () => {
  assert.match(await page.locator("#recent .help").textContent(), /server keeps no list of plans/);
  await save("v", "monday", { breakfast: [["oats", "60"]] });
  await save("v", "tuesday", { breakfast: [["eggs", "120"]] });
  assert.equal(await load("monday"), "Loaded “monday”.");
  assert.deepEqual(await recentOnScreen(), ["monday", "tuesday"]);
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("writejson10.recentPlans"))),
    ["monday", "tuesday"]);

  await openPage();  // the list outlives the page; the form does not
  assert.equal(await page.inputValue("#name"), "");
  await page.getByRole("button", { name: "Load plan “tuesday”" }).click();
  assert.equal(await waitForStatus(/^Loaded/), "Loaded “tuesday”.");
  assert.equal(await page.inputValue("#name"), "tuesday");
  assert.deepEqual(await page.locator("#lines li").allTextContents(),
    ["breakfast", "eggs:120.00", "morning", "lunch", "afternoon", "dinner"]);
  assert.deepEqual(await recentOnScreen(), ["tuesday", "monday"]);

  await page.click("#forget");
  assert.deepEqual(await recentOnScreen(), []);
  assert.ok(await page.locator("#recent-empty").isVisible());
});

test("names the server would refuse are refused in the page and nothing is sent", async () => {
  const sent = countSentFrames();
  const names = [["slash", "a/b"], ["backslash", "a\\b"], ["NUL", "a\u0000b"]];
  for (const [what, name] of names) {
    for (const button of ["#save", "#load"]) {
      await openPage();
      await fill("v", "", { breakfast: [["apple", "1"]] });
      await page.locator("#name").evaluate((input, value) => {
        input.value = value;
        input.dispatchEvent(new Event("input", { bubbles: true }));
      }, name);
      await page.click(button);
      const message = page.locator("#name-error");
      assert.ok(await message.isVisible(), `${what} ${button}: no message`);
      assert.match(await message.textContent(), /cannot contain “\/”, “\\” or a NUL character/, what);
      assert.equal(await page.getAttribute("#name", "aria-invalid"), "true", what);
      assert.equal(await statusText(), "", `${what} ${button}`);
    }
  }
  assert.equal(sent.frames, 0);
  assert.deepEqual(readdirSync(server.path("variety-diets")).filter((f) => f.startsWith("a")), []);
});

test("incomplete rows and a missing name are refused before sending", async () => {
  const sent = countSentFrames();
  const cases = [
    ["no name", "", { breakfast: [["apple", "1"]] }],
    ["food without weight", "half row", { breakfast: [["apple", ""]] }],
    ["weight without food", "no food", { breakfast: [["", "5"]] }],
    ["negative weight", "negative", { breakfast: [["apple", "-1"]] }],
  ];
  for (const [what, name, meals] of cases) {
    await openPage();
    await fill("v", name, meals);
    await page.click("#save");
    assert.equal(await statusText(), "", what);
    assert.equal(await page.evaluate(() => document.getElementById("plan").checkValidity() &&
      document.getElementById("name-error").hidden), false, what);
  }
  assert.equal(sent.frames, 0);
});

test("keyboard: Enter moves from food to weight and from weight to a new item", async () => {
  await page.locator("#lunch .key").focus();
  await page.keyboard.type("bread");
  await page.keyboard.press("Enter");
  await page.keyboard.type("80");
  await page.keyboard.press("Enter");
  await page.keyboard.type("butter");
  await page.keyboard.press("Tab");
  await page.keyboard.type("10");
  await page.keyboard.press("Enter");
  assert.deepEqual(await rows("lunch"), [["bread", "80"], ["butter", "10"], ["", ""]]);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Lunch item 3, food");
  assert.equal((await totals()).lunch, "90 g");
  assert.equal(await statusText(), "", "Enter must not save");

  // An item added in the middle comes right after the row it was started from.
  await page.locator("#lunch .weight").first().press("Enter");
  await page.keyboard.type("jam");
  assert.deepEqual((await rows("lunch")).map(([key]) => key), ["bread", "jam", "butter", ""]);
});

test("every control is reached with Tab and has a name", async () => {
  await page.click("#breakfast .add");  // a second row, so remove buttons of several rows count
  const controls = await page.evaluate(() => {
    const all = [...document.querySelectorAll("button, input, select")].filter((e) => e.checkVisibility());
    all.forEach((element, i) => { element.dataset.probe = i; });
    return all.length;
  });
  const reached = new Set();
  await page.locator("body").focus();
  for (let i = 0; i < controls + 5; i += 1) {
    await page.keyboard.press("Tab");
    const probe = await page.evaluate(() => document.activeElement?.dataset.probe);
    if (probe !== undefined) reached.add(Number(probe));
  }
  const missed = await page.evaluate((seen) => [...document.querySelectorAll("[data-probe]")]
    .filter((e) => !seen.includes(Number(e.dataset.probe))).map((e) => e.outerHTML), [...reached]);
  assert.deepEqual(missed, []);
});

test("the print view shows the plan and its totals without controls or blank rows", async () => {
  await fill("v", "print me", { breakfast: [["apple", "150"]], lunch: [["rice", "200"]] });
  await page.emulateMedia({ media: "print" });
  const view = await page.evaluate(() => ({
    controls: [...document.querySelectorAll("button")].filter((b) => b.checkVisibility()).length,
    rows: [...document.querySelectorAll(".item")].filter((r) => r.checkVisibility()).length,
    name: document.getElementById("name").checkVisibility(),
    day: document.getElementById("day-total").checkVisibility(),
  }));
  assert.deepEqual(view, { controls: 0, rows: 2, name: true, day: true });
});

test("a normal menu saves into normal-diets", async () => {
  try {
    assert.equal(await save("n", "normal day", { breakfast: [["pear", "80"]] }), "Saved “normal day”.");
    assert.equal(server.planText("normal-diets", "normal day"), PEAR_TEXT);
  } finally {  // the switch to normal-diets lasts as long as the process
    await server.kill();
    await server.start();
  }
});

test("the page reconnects after the server comes back", async () => {
  assert.equal(await save("v", "before", { breakfast: [["pear", "80"]] }), "Saved “before”.");
  await server.kill();
  await waitForStatus(/^Connection lost/);
  await server.start();
  await page.fill("#name", "after");
  await page.click("#save");
  assert.equal(await waitForStatus(/^Saved/), "Saved “after”.");
  assert.equal(server.planText("variety-diets", "after"), PEAR_TEXT);
  assert.equal(await load("before"), "Loaded “before”.");
});

// Both widths are checked in the state that shows the most: a loaded plan, a
// recent plan, totals and a status line.
for (const [width, viewport] of [["desktop", DESKTOP], ["phone", PHONE]]) {
  test(`no accessibility violations and no sideways scrolling at ${width} width`, async () => {
    await page.setViewportSize(viewport);
    await save("v", `${width} day`, {
      breakfast: [["porridge oats", "60"], ["milk", "200"]], lunch: [["lentil soup", "350"], ["rye bread", "80"]],
      dinner: [["salmon", "140"], ["potatoes", "250"]],
    });
    await load(`${width} day`);
    assert.deepEqual(await axeViolations(), []);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
      "the page scrolls sideways");
    if (process.env.W10_SCREENSHOT_DIR) {
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.screenshot({ path: join(process.env.W10_SCREENSHOT_DIR, `screenshot-${width}.png`), fullPage: true });
    }
  });
}
