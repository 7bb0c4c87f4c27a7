// The front end in Debian's Chromium, driven by Playwright, against the real
// binary: saving and loading, work that must not be lost (overwrites, drafts,
// Clear, leaving the page, a server that is down), the Normal menu, refused
// names and weights, totals, recent plans, the meal tools (save as, copy, food
// suggestions, shopping list), keyboard entry, the print view, and an
// accessibility check with axe-core at desktop and phone widths. Set
// W10_SCREENSHOT_DIR to keep a picture of each width.
import { after, before, beforeEach, afterEach, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, renameSync, writeFileSync } from "node:fs";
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
const NO_ROW = [["", ""]];

let browser;
let server;
let page;  // one page for all tests: a new one costs seconds
let problems = [];  // failed requests and console errors of the current test
let leaveWarnings = 0;  // "leave this page?" questions the page asked

before(async () => {
  assert.ok(existsSync(CHROMIUM), `${CHROMIUM} is missing: scripts/install-deps.sh installs it`);
  server = new Server();
  await server.start();
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--disable-gpu", "--disable-dev-shm-usage"] });
  page = await browser.newPage({ viewport: DESKTOP });
  watchForProblems();
  page.on("dialog", (dialog) => {
    if (dialog.type() === "beforeunload") leaveWarnings += 1;
    dialog.accept();
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Each test starts from a fresh page at desktop width that remembers nothing.
beforeEach(async () => {
  problems = [];
  await page.setViewportSize(DESKTOP);
  await page.emulateMedia({ media: "screen" });
  await openPage();
  await page.evaluate(() => localStorage.clear());
  await openPage();
  leaveWarnings = 0;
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
    // The food table comes after the load event too, and half a megabyte of it
    // is often still on its way when a test moves on.
    const error = request.failure()?.errorText;
    const cut = /\/(icon\.svg|foods\/foods\.json)$/.test(request.url()) && error === "net::ERR_ABORTED";
    if (!request.url().startsWith("ws:") && !cut) problems.push(`${request.url()}: ${error}`);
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

// A fresh page that keeps the recent plans and food names but no draft. The
// page writes its draft when it is left, so the draft goes from a page just
// opened, which has nothing to write.
async function openWithoutDraft() {
  await openPage();
  await page.evaluate(() => localStorage.removeItem("writejson10.draft"));
  await openPage();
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

// Waits for a status line that matches; with `fresh`, for one written after
// the last call of watchStatus.
async function waitForStatus(pattern, fresh = false) {
  await page.waitForFunction(([source, mustBeFresh]) => (!mustBeFresh || window.statusWritten) &&
    new RegExp(source).test(document.getElementById("status").textContent),
  [pattern.source, fresh], { timeout: 15000 }).catch(async (error) => {
    throw new Error(`status never matched ${pattern}: ${JSON.stringify(await statusText())}`, { cause: error });
  });
  return statusText();
}

async function watchStatus() {
  await page.evaluate(() => {
    window.statusWritten = false;
    window.statusWatch ??= new MutationObserver(() => { window.statusWritten = true; });
    window.statusWatch.observe(document.getElementById("status"), { childList: true, characterData: true, subtree: true });
  });
}

const SAVE_DONE = /^(Saved|Not saved|Connection|“)/;

// Clicks and waits for the status that the click leads to, not the one before it.
async function clickForStatus(target, pattern) {
  await watchStatus();
  await (typeof target === "string" ? page.locator(target) : target).click();
  return waitForStatus(pattern, true);
}

async function save(menu, name, meals) {
  await fill(menu, name, meals);
  return clickForStatus("#save", SAVE_DONE);
}

async function load(name) {
  await page.fill("#name", name);
  return clickForStatus("#load", /^(Loaded|No plan|Not loaded|Connection)/);
}

// The question the page asks in its dialog, once it is open.
async function question() {
  await page.locator("#ask").waitFor({ state: "visible" });
  return { title: await page.textContent("#ask-title"), text: await page.textContent("#ask-text") };
}

async function rows(meal) {
  return page.locator(`#${meal} .item`).evaluateAll((items) =>
    items.map((row) => [row.querySelector(".key").value, row.querySelector(".weight").value]));
}

async function allRows() {
  const meals = {};
  for (const meal of ["breakfast", "morning", "lunch", "afternoon", "dinner"]) meals[meal] = await rows(meal);
  return meals;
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

async function savedLinesOnRequest() {
  await page.locator("#saved-lines summary").click();
  const lines = await page.locator("#lines li").allTextContents();
  await page.locator("#saved-lines summary").click();
  return lines;
}

// Counts the WebSocket messages the page sends from now on.
function countSentFrames() {
  const sent = { frames: 0 };
  const count = () => { sent.frames += 1; };
  page.on("websocket", (socket) => socket.on("framesent", count));
  return sent;
}

function writePlan(name, text) {
  writeFileSync(server.path("variety-diets", `${name}.txt`), text);
}

// Whether an element is on screen whole, and not under the bar at the bottom.
async function inView(selector) {
  return page.locator(selector).first().evaluate((element) => {
    const box = element.getBoundingClientRect();
    const bar = document.getElementById("actions");
    const bottom = bar.contains(element) ? window.innerHeight : bar.getBoundingClientRect().top;
    return box.top >= 0 && box.bottom <= bottom;
  });
}

async function waitForFoods() {
  await page.waitForFunction(() => document.body.dataset.foods === "ready", null, { timeout: 30000 });
}

// The suggestions on show, as their options read.
async function suggested() {
  await page.locator("#food-options").waitFor({ state: "visible" });
  return page.locator("#food-options [role=option]").allTextContents();
}

// The day's table of nutrients, row by row: meal, grams, kcal, protein, fat, carbs, fibre.
async function nutrientTable() {
  return page.locator("#nutrition-table tr").evaluateAll((rows) => rows.slice(1)
    .map((row) => [...row.cells].map((cell) => cell.textContent)));
}

async function axeViolations() {
  await page.addScriptTag({ path: AXE });
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({ id: v.id, nodes: v.nodes.map((n) => n.target.join(" ")) }));
  });
}

test("a saved plan is written, checked by loading it back, and loads straight into a fresh form", async () => {
  assert.equal(await save("v", "day one", PLAN), "Saved “day one”.");
  assert.equal(server.planText("variety-diets", "day one"), PLAN_TEXT);

  await openWithoutDraft();  // an empty form, so what shows next came from the server
  assert.deepEqual(await rows("breakfast"), NO_ROW);
  assert.equal(await load("day one"), "Loaded “day one”.");
  const expected = {
    breakfast: [["apple", "150"]], morning: NO_ROW,
    lunch: [["rice", "200.5"], ["tea: green", "0.12"]], afternoon: NO_ROW, dinner: [["soup", "300"]],
  };
  assert.deepEqual(await allRows(), expected);
  assert.equal((await totals()).day, "650.62 g");
  assert.equal(await page.title(), "day one – Diet plan");
  assert.ok(!(await page.locator("#lines").isVisible()), "the plan's lines show only when asked for");
  assert.deepEqual(await savedLinesOnRequest(), PLAN_TEXT.trimEnd().split("\n"));
});

test("the lines on request are those of the latest save, not of an older load", async () => {
  writePlan("evolving", PEAR_TEXT);
  assert.equal(await load("evolving"), "Loaded “evolving”.");
  await page.fill("#breakfast .weight", "95");
  assert.equal(await clickForStatus("#save", SAVE_DONE), "Saved “evolving”.");
  assert.deepEqual(await savedLinesOnRequest(), ["breakfast", "pear:95.00", "morning", "lunch", "afternoon", "dinner"]);
});

test("on a phone, a recent plan fills the form and brings it into view", async () => {
  writePlan("phone day", PEAR_TEXT);
  // A long list of recent plans pushes the form below the fold.
  const names = [...Array.from({ length: 11 }, (_, i) => `another plan ${i + 1}`), "phone day"];
  await page.evaluate((list) => localStorage.setItem("writejson10.recentPlans", JSON.stringify(list)), names);
  await openPage();
  await page.setViewportSize(PHONE);
  assert.ok(!(await inView("#breakfast .item")), "the form is in view already: the test shows nothing");
  assert.equal(await clickForStatus(page.getByRole("button", { name: "Load plan “phone day”" }), /^Loaded/),
    "Loaded “phone day”.");
  assert.deepEqual(await rows("breakfast"), [["pear", "80"]]);
  assert.ok(await inView("#breakfast .item"), "the filled form is out of view");
  assert.ok(await inView("#status"), "the status is out of view");
  assert.equal(await page.evaluate(() => document.activeElement.textContent), "phone day",
    "the focus stays on the plan picked");
});

test("a missing plan leaves the form as it was, and its message goes with the next change", async () => {
  await fill("v", "", { breakfast: [["apple", "1"]] });
  assert.equal(await load("no such plan"), "No plan named “no such plan”. The form is as it was.");
  assert.deepEqual(await rows("breakfast"), [["apple", "1"]]);
  assert.ok(await page.locator("#saved-lines").isHidden(), "an empty plan box is shown");
  assert.deepEqual(await recentOnScreen(), []);
  await page.locator("#breakfast .weight").fill("2");
  assert.equal(await statusText(), "");
});

test("loaded weights read as typed, and a usual food name and a 5-digit weight fit their fields", async () => {
  const cases = [["150.00", "150"], ["85.50", "85.5"], ["0.12", "0.12"], ["12345.00", "12345"], ["-0.00", "0"]];
  const text = `breakfast\n${cases.map(([weight], i) => `Wholegrain bread with seeds ${i}:${weight}`).join("\n")}\n` +
    "morning\nlunch\nafternoon\ndinner\n";
  writePlan("weights", text);
  assert.equal(await load("weights"), "Loaded “weights”.");
  assert.deepEqual((await rows("breakfast")).map(([, weight]) => weight), cases.map(([, shown]) => shown));
  for (const viewport of [DESKTOP, PHONE]) {
    await page.setViewportSize(viewport);
    const cut = await page.locator("#breakfast .item input").evaluateAll((inputs) => inputs
      .filter((input) => input.scrollWidth > input.clientWidth).map((input) => input.value));
    assert.deepEqual(cut, [], `cut off at ${viewport.width} px`);
  }
});

test("saving over a plan asks first: another plan, or this one changed on the server", async () => {
  assert.equal(await save("v", "shared", { breakfast: [["pear", "80"]] }), "Saved “shared”.");
  await page.fill("#breakfast .weight", "81");  // this page's own plan: saved again without a question
  assert.equal(await clickForStatus("#save", SAVE_DONE), "Saved “shared”.");

  writePlan("shared", PEAR_TEXT);  // someone else saves it meanwhile
  await page.fill("#breakfast .weight", "82");
  await page.click("#save");
  assert.match((await question()).text, /“shared” has changed on the server since this page loaded or saved it/);
  assert.equal(await clickForStatus(page.getByRole("button", { name: "Keep it" }), SAVE_DONE),
    "Not saved: “shared” on the server is as it was.");
  assert.equal(server.planText("variety-diets", "shared"), PEAR_TEXT);

  await openWithoutDraft();
  await fill("v", "shared", { dinner: [["soup", "300"]] });
  await page.click("#save");
  assert.deepEqual(await question(), { title: "Replace “shared”?",
    text: "A plan named “shared” is already saved on the server. Saving replaces it with the plan in the form." });
  assert.equal(await clickForStatus(page.getByRole("button", { name: "Replace “shared”" }), SAVE_DONE),
    "Saved “shared”.");
  assert.equal(server.planText("variety-diets", "shared"), "breakfast\nmorning\nlunch\nafternoon\ndinner\nsoup:300.00\n");
});

test("a draft outlives a reload, and leaving with unsaved changes asks first", async () => {
  await fill("v", "draft day", { breakfast: [["oats", "60"]], dinner: [["soup", "300"]] });
  await openPage();
  assert.equal(leaveWarnings, 1);
  assert.equal(await page.inputValue("#name"), "draft day");
  assert.deepEqual(await rows("breakfast"), [["oats", "60"]]);
  assert.deepEqual(await rows("dinner"), [["soup", "300"]]);
  assert.equal(await statusText(), "Your unsaved changes are back in the form.");

  assert.equal(await clickForStatus("#save", SAVE_DONE), "Saved “draft day”.");
  await openPage();
  assert.equal(leaveWarnings, 1, "a saved plan asks nothing on leaving");
  assert.deepEqual(await rows("dinner"), [["soup", "300"]]);
  assert.equal(await statusText(), "");
});

test("Clear meals and a load over unsaved changes can both be undone", async () => {
  await fill("v", "mine", { breakfast: [["oats", "60"]], lunch: [["rice", "200"]] });
  await page.click("#clear");
  assert.equal(await statusText(), "Meals cleared.");
  assert.deepEqual(await rows("lunch"), NO_ROW);
  assert.equal(await clickForStatus(page.getByRole("button", { name: "Undo" }), /back/), "The meals are back.");
  assert.deepEqual(await rows("lunch"), [["rice", "200"]]);

  writePlan("theirs", PEAR_TEXT);
  assert.equal(await load("theirs"), "Loaded “theirs”.");
  assert.deepEqual(await rows("breakfast"), [["pear", "80"]]);
  assert.equal(await clickForStatus(page.getByRole("button", { name: "Undo" }), /back/),
    "The form is back as it was before the load.");
  assert.deepEqual(await rows("breakfast"), [["oats", "60"]]);
  assert.deepEqual(await rows("lunch"), [["rice", "200"]]);
});

test("Normal is explained before the first save with it, and only a confirmed save is sent", async () => {
  try {
    await page.selectOption("#menu", "n");
    const note = await page.locator("#menu").evaluate((menu) =>
      document.getElementById(menu.getAttribute("aria-describedby"))?.textContent);
    assert.match(note, /every plan.*for everyone.*until the server is restarted/s);
    const sent = countSentFrames();
    await fill("n", "normal day", { breakfast: [["pear", "80"]] });
    await page.click("#save");
    assert.match((await question()).text, /for everyone who uses it.*cannot be loaded until the server is restarted/s);
    assert.equal(await clickForStatus(page.getByRole("button", { name: "Cancel" }), SAVE_DONE), "Not saved.");
    assert.equal(sent.frames, 0);

    await page.click("#save");
    await question();
    assert.equal(await clickForStatus(page.getByRole("button", { name: "Save with Normal" }), SAVE_DONE),
      "Saved “normal day”.");
    assert.equal(server.planText("normal-diets", "normal day"), PEAR_TEXT);
    await page.fill("#name", "second normal day");
    // Asked once: no question this time.
    assert.equal(await clickForStatus("#save", SAVE_DONE), "Saved “second normal day”.");
  } finally {  // the switch to normal-diets lasts as long as the process
    await server.kill();
    await server.start();
  }
});

test("a save while the server is down keeps the plan, and is made once it is back when asked", async () => {
  assert.equal(await save("v", "before", { breakfast: [["pear", "80"]] }), "Saved “before”.");
  await server.kill();
  await waitForStatus(/^Connection lost/);
  await page.fill("#name", "after");
  assert.equal(await clickForStatus("#save", SAVE_DONE),
    "Not saved: the server cannot be reached. The plan is still in the form and kept in this browser.");
  assert.deepEqual(await rows("breakfast"), [["pear", "80"]]);
  await page.getByRole("button", { name: "Save when the server is back" }).click();
  assert.match(await statusText(), /^Waiting for the server/);
  await server.start();
  assert.equal(await waitForStatus(SAVE_DONE), "Saved “after”.");
  assert.equal(server.planText("variety-diets", "after"), PEAR_TEXT);
  assert.equal(await load("before"), "Loaded “before”.");
  // Tries while the server was down are logged by the browser, and expected here.
  problems = problems.filter((problem) => !/WebSocket connection to .* failed/.test(problem));
});

test("a save the server could not write is not reported as saved", async () => {
  const plans = server.path("variety-diets");
  renameSync(plans, `${plans}.away`);
  try {
    assert.match(await save("v", "unwritten", { breakfast: [["apple", "1"]] }),
      /^“unwritten” may not be saved: loading it back did not give the plan. The plan is still in the form.$/);
  } finally {
    renameSync(`${plans}.away`, plans);
  }
  assert.equal(await page.getAttribute("#status", "data-kind"), "error");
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

  await openWithoutDraft();  // the list outlives the page
  assert.equal(await page.inputValue("#name"), "");
  assert.equal(await clickForStatus(page.getByRole("button", { name: "Load plan “tuesday”" }), /^Loaded/),
    "Loaded “tuesday”.");
  assert.equal(await page.inputValue("#name"), "tuesday");
  assert.deepEqual(await rows("breakfast"), [["eggs", "120"]]);
  assert.deepEqual(await recentOnScreen(), ["tuesday", "monday"]);

  await page.click("#forget");
  assert.deepEqual(await recentOnScreen(), []);
  assert.ok(await page.locator("#recent-empty").isVisible());
});

test("names the server would refuse are refused in the page, said in a live region, and nothing is sent", async () => {
  const sent = countSentFrames();
  const filesBefore = readdirSync(server.path("variety-diets"));
  const tooLong = /^This name is too long: a plan name may take at most 251 bytes .* this one takes (\d+)\./;
  const names = [
    ["slash", "a/b", /cannot contain “\/”, “\\” or a NUL character/],
    ["backslash", "a\\b", /cannot contain “\/”, “\\” or a NUL character/],
    ["NUL", "a\u0000b", /cannot contain “\/”, “\\” or a NUL character/],
    ["252 ASCII bytes", "a".repeat(252), tooLong],
    ["126 two-byte letters", "é".repeat(126), tooLong],
    ["84 three-byte signs", "€".repeat(84), tooLong],
  ];
  for (const [what, name, message] of names) {
    for (const button of ["#save", "#load"]) {
      await openPage();
      await fill("v", "", { breakfast: [["apple", "1"]] });
      await page.locator("#name").evaluate((input, value) => {
        input.value = value;
        input.dispatchEvent(new Event("input", { bubbles: true }));
      }, name);
      await page.click(button);
      const error = page.locator("#name-error");
      assert.ok(await error.isVisible(), `${what} ${button}: no message`);
      assert.match(await error.textContent(), message, what);
      // A region that is itself hidden until it has something to say is not announced.
      assert.ok(await error.evaluate((e) => e.parentElement.closest("[aria-live]")?.checkVisibility() === true),
        `${what}: the message is in no live region`);
      assert.equal(await page.getAttribute("#name", "aria-invalid"), "true", what);
      assert.equal(await statusText(), "", `${what} ${button}`);
    }
  }
  assert.equal(sent.frames, 0);
  assert.deepEqual(readdirSync(server.path("variety-diets")), filesBefore);
});

test("the longest names the file systems take are saved", async () => {
  for (const name of ["a".repeat(251), `${"€".repeat(83)}ab`]) {
    await openWithoutDraft();
    assert.equal(await save("v", name, { breakfast: [["apple", "1"]] }), `Saved “${name}”.`);
    assert.ok(server.planText("variety-diets", name), `${name.length} characters: no file`);
  }
});

test("incomplete rows, a missing name and weights that would be saved as 0 are refused before sending", async () => {
  const sent = countSentFrames();
  const cases = [
    ["no name", "", { breakfast: [["apple", "1"]] }, null],
    ["food without weight", "half row", { breakfast: [["apple", ""]] }, "Give the weight in grams."],
    ["weight without food", "no food", { breakfast: [["", "5"]] }, "Name the food."],
    ["negative weight", "negative", { breakfast: [["apple", "-1"]] }, null],
    ["0.004 g", "tiny", { breakfast: [["saffron", "0.004"]] }, /0\.004 g would be saved as 0 g/],
    ["0.005 g", "tiny", { breakfast: [["saffron", "0.005"]] }, /0\.005 g would be saved as 0 g/],
  ];
  for (const [what, name, meals, message] of cases) {
    await openPage();
    await fill("v", name, meals);
    await page.click("#save");
    assert.equal(await statusText(), "", what);
    assert.equal(await page.evaluate(() => document.getElementById("plan").checkValidity() &&
      document.getElementById("name-error").hidden), false, what);
    if (message) {
      const said = await page.locator("#breakfast .item").first().evaluate((row) =>
        [...row.querySelectorAll("input")].map((input) => input.validationMessage).join(""));
      assert.match(said, message instanceof RegExp ? message : new RegExp(`^${message}$`), what);
    }
  }
  assert.equal(sent.frames, 0);
  assert.equal(await save("v", "small but kept", { breakfast: [["saffron", "0.006"]] }), "Saved “small but kept”.");
  assert.equal(server.planText("variety-diets", "small but kept"), PEAR_TEXT.replace("pear:80.00", "saffron:0.01"));
});

test("keyboard: Enter moves from food to weight, from weight to a new item, and removes on ×", async () => {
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

  for (const key of ["Enter", " "]) {
    await page.getByRole("button", { name: "Remove lunch item 1" }).press(key);
    assert.equal((await rows("lunch")).length, key === "Enter" ? 3 : 2, `${JSON.stringify(key)} on ×`);
  }
  assert.deepEqual((await rows("lunch")).map(([k]) => k), ["butter", ""]);
});

test("every control is reached with Tab, has a name, and has a boundary of 3:1", async () => {
  await page.click("#breakfast .add");  // a second row, so remove buttons of several rows count
  const controls = await page.evaluate(() => {
    const all = [...document.querySelectorAll("button, input, select, summary")].filter((e) => e.checkVisibility());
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

  // Fields and framed buttons against what lies behind them (WCAG 1.4.11);
  // buttons without a frame are known by their text.
  const weak = await page.evaluate(() => {
    const rgb = (color) => color.match(/[\d.]+/g).map(Number);
    const luminance = ([r, g, b]) => [r, g, b].map((c) => c / 255)
      .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
      .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
    const behind = (element) => {
      for (let e = element.parentElement; e; e = e.parentElement) {
        const color = getComputedStyle(e).backgroundColor;
        if (rgb(color)[3] !== 0) return color;
      }
      return "rgb(255, 255, 255)";
    };
    return [...document.querySelectorAll("input, select, button")].filter((e) => e.checkVisibility()).flatMap((e) => {
      const border = getComputedStyle(e).borderTopColor;
      if (e.matches("button") && rgb(border)[3] === 0) return [];
      const [a, b] = [luminance(rgb(border)), luminance(rgb(behind(e)))].sort((x, y) => y - x);
      const ratio = (a + 0.05) / (b + 0.05);
      return ratio < 3 ? [`${e.outerHTML.slice(0, 60)}: ${ratio.toFixed(2)}`] : [];
    });
  });
  assert.deepEqual(weak, []);
});

test("save as gives the plan a new name, and a refused name keeps the dialog open", async () => {
  assert.equal(await save("v", "original", { breakfast: [["pear", "80"]] }), "Saved “original”.");
  await page.click("#save-as");
  const dialog = page.getByRole("dialog", { name: "Save as a new plan" });
  assert.equal(await dialog.getByLabel("New plan name").inputValue(), "original");
  await dialog.getByLabel("New plan name").fill("copy/of");
  await dialog.getByRole("button", { name: "Save under this name" }).click();
  assert.match(await page.textContent("#save-as-error"), /cannot contain “\/”/);
  assert.ok(await dialog.isVisible());
  await dialog.getByLabel("New plan name").fill("copy of original");
  assert.equal(await clickForStatus(dialog.getByRole("button", { name: "Save under this name" }), SAVE_DONE),
    "Saved “copy of original”.");
  assert.equal(server.planText("variety-diets", "copy of original"), PEAR_TEXT);
  assert.equal(server.planText("variety-diets", "original"), PEAR_TEXT);
  assert.equal(await page.inputValue("#name"), "copy of original");
  assert.equal(await page.title(), "copy of original – Diet plan");
});

test("a meal is copied into another meal, after what that meal holds", async () => {
  await fill("v", "", { breakfast: [["oats", "60"], ["milk", "200"]], dinner: [["soup", "300"]] });
  await page.getByRole("button", { name: "Copy breakfast to another meal" }).click();
  const dialog = page.getByRole("dialog", { name: "Copy breakfast to another meal" });
  assert.deepEqual(await dialog.getByRole("radio").evaluateAll((radios) => radios.map((r) => r.value)),
    ["morning", "lunch", "afternoon", "dinner"]);
  await dialog.getByRole("radio", { name: "Dinner" }).check();
  assert.equal(await clickForStatus(dialog.getByRole("button", { name: "Copy items" }), /^Copied/),
    "Copied 2 items from breakfast to dinner.");
  assert.deepEqual(await rows("dinner"), [["soup", "300"], ["oats", "60"], ["milk", "200"]]);
  assert.equal((await totals()).dinner, "560 g");

  await page.getByRole("button", { name: "Copy breakfast to another meal" }).click();
  await page.keyboard.press("Escape");  // cancelled: nothing changes
  assert.deepEqual(await rows("morning"), NO_ROW);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")),
    "Copy breakfast to another meal");
});

test("food names of plans saved or loaded here are suggested first in every food field", async () => {
  writePlan("foods", "breakfast\nporridge oats:60.00\nmorning\nlunch\nlentil soup:350.00\nafternoon\ndinner\n");
  assert.equal(await load("foods"), "Loaded “foods”.");
  await save("v", "more foods", { dinner: [["oat milk", "140"]] });
  await openWithoutDraft();
  await waitForFoods();
  await page.locator("#dinner .key").pressSequentially("oat");
  const offered = await suggested();
  assert.deepEqual(offered.slice(0, 2), ["porridge oats (in your plans)", "oat milk (in your plans)"]);
  assert.ok(offered.length > 2 && offered.slice(2).every((name) => /\boat/i.test(name)), "no foods of the table after them");
});

test("the shopping list adds up each food over the day, to copy or to print alone", async () => {
  await fill("v", "shop", {
    breakfast: [["apple", "150"], ["oats", "60"]], lunch: [["Apple", "50.5"]], dinner: [["", ""], ["rice", "200"]],
  });
  await page.locator("#shopping summary").click();
  await page.locator("#shopping-list li").first().waitFor();
  assert.deepEqual(await page.locator("#shopping-list li").allTextContents(), ["apple 200.5 g", "oats 60 g", "rice 200 g"]);

  await page.evaluate(() => {
    window.copied = null;
    navigator.clipboard.writeText = async (text) => { window.copied = text; };
  });
  assert.equal(await clickForStatus("#copy-list", /copied/), "The shopping list is copied.");
  assert.equal(await page.evaluate(() => window.copied), "apple: 200.5 g\noats: 60 g\nrice: 200 g");

  await page.evaluate(() => { window.print = () => {}; });  // the list stays marked for printing
  await page.click("#print-list");
  await page.emulateMedia({ media: "print" });
  const shown = await page.evaluate(() => ({
    list: document.getElementById("shopping-list").checkVisibility(),
    meals: [...document.querySelectorAll(".meal")].some((meal) => meal.checkVisibility()),
    buttons: [...document.querySelectorAll("button")].filter((b) => b.checkVisibility()).length,
  }));
  assert.deepEqual(shown, { list: true, meals: false, buttons: 0 });
});

test("the print view shows the plan and its totals without controls or blank rows", async () => {
  await fill("v", "print me", { breakfast: [["apple", "150"]], lunch: [["rice", "200"]] });
  await page.emulateMedia({ media: "print" });
  const view = await page.evaluate(() => ({
    controls: [...document.querySelectorAll("button, summary")].filter((b) => b.checkVisibility()).length,
    rows: [...document.querySelectorAll(".item")].filter((r) => r.checkVisibility()).length,
    name: document.getElementById("name").checkVisibility(),
    day: document.getElementById("day-total").checkVisibility(),
  }));
  assert.deepEqual(view, { controls: 0, rows: 2, name: true, day: true });
});

// A full-page picture with the sticky bar where it rests at the end of the page.
async function screenshot(file, viewport) {
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  await page.setViewportSize({ width: viewport.width, height });
  await page.screenshot({ path: join(process.env.W10_SCREENSHOT_DIR, file) });
  await page.setViewportSize(viewport);
}

// Both widths are checked as the page is filled, once it is loaded back with
// a recent plan and its saved lines open, and with a question open.
for (const [width, viewport] of [["desktop", DESKTOP], ["phone", PHONE]]) {
  test(`no accessibility violations and no sideways scrolling at ${width} width`, async () => {
    await page.setViewportSize(viewport);
    const name = width === "desktop" ? "Thursday" : "Friday";
    const day = {
      breakfast: [["Oats", "60"], ["Milk, reduced fat, fluid, 2% milkfat, with added vitamin A and vitamin D", "200"],
        ["Bananas, raw", "120"]],
      lunch: [["Lentils, mature seeds, cooked, boiled, without salt", "250"],
        ["Bread, whole-wheat, commercially prepared", "80"]],
      afternoon: [["Yogurt, Greek, plain, lowfat", "150"]],
      dinner: [["Fish, salmon, Atlantic, wild, cooked, dry heat", "140"],
        ["Potatoes, boiled, cooked in skin, flesh, without salt", "250"], ["Grandma's green salad", "100"]],
    };
    const states = [
      ["filled", () => fill("n", name, day)],
      ["loaded", async () => {
        await page.selectOption("#menu", "v");
        assert.equal(await save("v", name, day), `Saved “${name}”.`);
        await openWithoutDraft();
        assert.equal(await load(name), `Loaded “${name}”.`);
        await waitForFoods();
        await page.locator("#saved-lines summary").click();
        await page.locator("#shopping summary").click();
      }],
      ["suggesting", async () => {
        await waitForFoods();
        await page.locator("#morning .key").pressSequentially("yogurt plain");
        await suggested();
        await page.keyboard.press("ArrowDown");
      }],
      ["asking", async () => {
        await page.keyboard.press("Escape");
        await page.click("#save-as");
        await page.getByRole("dialog").waitFor();
      }],
    ];
    for (const [state, reach] of states) {
      await reach();
      assert.deepEqual(await axeViolations(), [], state);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
        `${state}: the page scrolls sideways`);
      if (state === "loaded" && process.env.W10_SCREENSHOT_DIR) {
        await page.locator("#saved-lines summary").click();
        await page.locator("#shopping summary").click();
        await screenshot(`screenshot-${width}.png`, viewport);
      }
    }
  });
}

test("a food is picked from the table by keyboard: words in any order, arrows, Enter, Escape", async () => {
  await waitForFoods();
  const field = page.getByRole("combobox", { name: "Breakfast item 1, food" });
  await field.pressSequentially("cooked white rice");
  assert.equal(await field.getAttribute("aria-expanded"), "true");
  const offered = await suggested();
  assert.ok(offered.length >= 5, `only ${offered.length} foods offered`);
  for (const name of offered) assert.match(name, /^(?=.*\bcooked)(?=.*\bwhite)(?=.*\brice)/i, name);
  // Foods that start with the first word come first, though shorter names hold it further on.
  for (const [query, start] of [["apple", "Apples"], ["chicken breast", "Chicken breast"]]) {
    const other = page.locator("#dinner .key");
    await other.fill("");
    await other.pressSequentially(query);
    assert.ok((await suggested())[0].startsWith(start), `${query}: ${(await suggested())[0]}`);
  }
  await field.focus();

  const active = () => page.evaluate(() => {
    const id = document.activeElement.getAttribute("aria-activedescendant");
    const option = id && document.getElementById(id);
    return option ? [option.textContent, option.getAttribute("aria-selected")] : null;
  });
  assert.equal(await active(), null, "an option is chosen before any arrow key");
  await page.keyboard.press("ArrowDown");
  assert.deepEqual(await active(), [offered[0], "true"]);
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowUp");
  assert.deepEqual(await active(), [offered[1], "true"]);
  assert.equal(await page.locator("#food-options [aria-selected=true]").count(), 1);
  await page.keyboard.press("Enter");
  assert.equal(await field.inputValue(), offered[1]);
  assert.equal(await field.getAttribute("aria-expanded"), "false");
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Breakfast item 1, grams");

  // Escape closes the list and keeps what was typed, Alt+Down opens it again;
  // a food not in the table is taken as typed.
  const second = page.getByRole("combobox", { name: "Lunch item 1, food" });
  await second.pressSequentially("banan");
  await suggested();
  await page.keyboard.press("Escape");
  assert.ok(await page.locator("#food-options").isHidden());
  assert.equal(await second.inputValue(), "banan");
  await page.keyboard.press("Alt+ArrowDown");  // the list again, nothing chosen
  assert.equal(await second.getAttribute("aria-expanded"), "true");
  assert.equal(await active(), null);
  await second.fill("");
  await second.pressSequentially("grandma's soup");
  await page.keyboard.press("Enter");
  assert.equal(await second.inputValue(), "grandma's soup");
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Lunch item 1, grams");
});

test("a food is picked from the table with the mouse", async () => {
  await waitForFoods();
  const field = page.locator("#dinner .key");
  await field.pressSequentially("bananas r");
  await page.getByRole("option", { name: "Bananas, raw" }).click();
  assert.equal(await field.inputValue(), "Bananas, raw");
  assert.ok(await page.locator("#food-options").isHidden());
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Dinner item 1, grams");
  await page.keyboard.type("120");
  assert.equal(await page.locator("#dinner .item-info").textContent(), "107 kcal");
});

// Values per 100 g from the table: Bananas, raw 89 kcal, protein 1.1, fat 0.3,
// carbs 22.8, fibre 2.6; Egg, whole, raw, fresh 143, 12.6, 9.5, 0.7, 0; Rice,
// white, long-grain, regular, enriched, cooked 130, 2.7, 0.3, 28.2, 0.4;
// Tempeh 192, 20.3, 10.8, 7.6, no fibre value.
const KNOWN_PLAN = "breakfast\nBananas, raw:120.00\nEgg, whole, raw, fresh:50.00\nmorning\n" +
  "lunch\nRice, white, long-grain, regular, enriched, cooked:180.00\ngrandma's soup:300.00\nafternoon\n" +
  "dinner\nTempeh:65.00\n";

test("a loaded plan's totals per meal and for the day follow the table, with unknown items counted", async () => {
  writePlan("known", KNOWN_PLAN);
  await waitForFoods();
  assert.equal(await load("known"), "Loaded “known”.");
  assert.deepEqual(await page.locator(".item-info").allTextContents(),
    ["107 kcal", "72 kcal", "", "234 kcal", "not in the food table", "", "125 kcal"]);
  assert.deepEqual(await page.locator(".meal-kcal").allTextContents(),
    ["178 kcal", "0 kcal", "234 kcal", "0 kcal", "125 kcal"]);
  assert.deepEqual(await page.locator(".meal-unknown").evaluateAll((notes) => notes.map((n) => n.hidden ? "" : n.textContent)),
    ["", "", "1 item not in the food table, counted in grams only", "", ""]);
  assert.deepEqual(await nutrientTable(), [
    // 120 g banana + 50 g egg: 106.8 + 71.5 kcal, 1.32 + 6.3 protein, 0.36 + 4.75 fat, 27.36 + 0.35 carbs, 3.12 + 0 fibre
    ["Breakfast", "170", "178", "7.6", "5.1", "27.7", "3.1"],
    ["Morning", "0", "0", "0.0", "0.0", "0.0", "0.0"],
    // 180 g rice: 234 kcal, 4.86, 0.54, 50.76, 0.72; the soup counts in grams only
    ["Lunch", "480", "234", "4.9", "0.5", "50.8", "0.7"],
    ["Afternoon", "0", "0", "0.0", "0.0", "0.0", "0.0"],
    // 65 g tempeh: 124.8 kcal, 13.195, 7.02, 4.94, fibre unknown
    ["Dinner", "65", "125", "13.2", "7.0", "4.9", "0.0"],
    ["Day", "715", "537", "25.7", "12.7", "83.4", "3.8"],
  ]);
  assert.equal(await page.locator("#day-kcal").textContent(), "537 kcal");
  assert.match(await page.locator("#nutrition-notes").textContent(),
    /counted in grams only: 1 item\..*left out of the fibre totals: 1 item\./);

  await page.locator("#breakfast .weight").first().fill("240");  // totals follow a change at once
  assert.equal(await page.locator("#breakfast .meal-kcal").textContent(), "285 kcal");
  // 240 g banana: 213.6 kcal, 2.64, 0.72, 54.72, 6.24
  assert.deepEqual((await nutrientTable()).at(-1), ["Day", "835", "644", "27.0", "13.0", "110.8", "7.0"]);
});

// The browser may keep the table from an earlier load without asking the
// server again, so the table's request is failed on the way.
test("without the food table the page adds up grams, and says why", async () => {
  await page.route("**/foods/foods.json", (route) => route.abort("failed"));
  try {
    await openPage();
    await page.waitForFunction(() => document.body.dataset.foods === "failed");
    assert.equal(await page.locator("#nutrition-state").textContent(),
      "The food table could not be loaded, so only grams are added up.");
    assert.ok(await page.locator("#nutrition-table").isHidden());
    assert.equal(await save("v", "no table", { breakfast: [["Bananas, raw", "120"]] }), "Saved “no table”.");
    assert.equal((await totals()).breakfast, "120 g");
    const shown = await page.locator(".item-info, .meal-kcal").allTextContents();
    assert.ok(shown.length >= 10 && shown.every((text) => text === ""), `energy shown without the table: ${shown}`);
  } finally {
    await page.unroute("**/foods/foods.json");
  }
  problems = problems.filter((problem) => !/foods\.json: net::ERR_FAILED|resource: net::ERR_FAILED/.test(problem));
});

test("the food table delays neither the first paint nor a save, and its source is named", async () => {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route("**/foods/foods.json", async (route) => {
    await held;
    await route.continue();
  });
  try {
    await openPage();
    assert.ok(await page.evaluate(() => performance.getEntriesByName("first-contentful-paint").length === 1),
      "no first paint while the table is on its way");
    assert.equal(await page.evaluate(() => document.body.dataset.foods), "loading");
    assert.match(await page.locator("#nutrition-state").textContent(), /loading/);
    assert.equal(await save("v", "early", { breakfast: [["Bananas, raw", "120"]] }), "Saved “early”.");
    release();
    await waitForFoods();
    assert.equal(await page.locator("#breakfast .meal-kcal").textContent(), "107 kcal");
  } finally {
    release();
    await page.unroute("**/foods/foods.json");
  }

  const line = page.locator("footer.sources");
  assert.match(await line.textContent(), /U\.S\. Department of Agriculture.*FoodData Central.*public domain/s);
  const provenance = await page.request.get(new URL(await line.locator("a").getAttribute("href"), PAGE_URL).href);
  assert.equal(provenance.status(), 200);
  assert.match(await provenance.text(), /FoodData Central/);
  assert.match(await provenance.text(), /scripts\/make_food_table\.py/);
});
