// How long a keystroke in a food field takes with the whole food table, on a
// CPU slowed down four times (Chrome's CPU throttling, a phone-class CPU),
// from the browser's performance timeline: the page's own "food search"
// measure (search and list drawn), the time from the key to the end of all of
// the page's handlers, and, from Event Timing, how many keys took 16 ms or
// more from the key to the next frame, beside the same keys in a field where
// nothing listens. Run inside a private network namespace with the real
// server (W10_BINARY), e.g.
//   W10_BINARY=build/release/writejson10 tests/e2e/run_in_netns.sh node bench/food_search.mjs
import { chromium } from "playwright-core";

import { Server } from "../tests/e2e/server.mjs";

const SLOWDOWN = Number(process.env.FOOD_SEARCH_SLOWDOWN ?? 4);
const QUERIES = [
  "rice white cooked", "bananas raw", "egg whole", "cheese cheddar", "chicken breast roasted",
  "milk reduced fat", "bread whole wheat", "a", "oat", "potatoes boiled", "salmon atlantic", "beans kidney",
];

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

const server = new Server();
await server.start();
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--disable-gpu"] });
try {
  const page = await browser.newPage({ viewport: { width: 390, height: 844 } });
  await page.goto("http://127.0.0.1/");
  await page.waitForFunction(() => document.body.dataset.foods === "ready", null, { timeout: 60000 });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: SLOWDOWN });
  await page.evaluate(() => {
    // Event Timing reports only events of 16 ms or more: from the key to the
    // next frame, with style, layout and paint.
    window.slowKeys = [];
    new PerformanceObserver((entries) => {
      for (const entry of entries.getEntries()) {
        if (entry.name === "keydown") window.slowKeys.push({ target: entry.target?.id || "food", duration: entry.duration });
      }
    }).observe({ type: "event", durationThreshold: 16 });
    // From a key to the end of the page's handlers of its input event: these
    // listeners on window run first and last.
    window.handled = { food: [], plain: [] };
    window.addEventListener("keydown", () => { window.keyAt = performance.now(); }, true);
    window.addEventListener("input", (event) => {
      window.handled[event.target.id === "plain" ? "plain" : "food"].push(performance.now() - window.keyAt);
    });
    // The same page's cost of a key where nothing listens.
    const plain = document.createElement("input");
    plain.id = "plain";
    plain.setAttribute("aria-label", "plain");
    document.querySelector("h1").after(plain);
  });

  const field = page.locator("#breakfast .key");
  let keys = 0;
  for (const query of QUERIES) {
    await field.fill("");
    await field.focus();
    // A person types a key every 100 ms or so; each is measured on its own.
    await page.keyboard.type(query, { delay: 100 });
    keys += query.length;
    await page.keyboard.press("Escape");
    await page.locator("#plain").focus();
    await page.keyboard.type(query, { delay: 100 });
  }
  await page.waitForTimeout(500);
  const { searches, handled, slow } = await page.evaluate(() => ({
    searches: performance.getEntriesByName("food search").map((entry) => entry.duration),
    handled: window.handled,
    slow: window.slowKeys,
  }));
  const summary = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return `median ${quantile(sorted, 0.5).toFixed(1)}, p95 ${quantile(sorted, 0.95).toFixed(1)}, max ${sorted.at(-1).toFixed(1)}`;
  };
  const slowIn = (target) => slow.filter((entry) => (entry.target === "plain") === (target === "plain"));
  const frames = (target) => {
    const over = slowIn(target).map((entry) => entry.duration);
    return `${over.length} keys (${over.length ? summary(over) : "none"})`;
  };
  console.log(`CPU slowed down ${SLOWDOWN}x; ${QUERIES.length} queries, ${keys} keys in a food field, ` +
    `${searches.length} searches of the whole table (${await page.evaluate(() => document.body.dataset.foods)})`);
  console.log(`  search and list drawn, ms: ${summary(searches)}`);
  console.log(`  from a key to the end of the page's handlers of its input, ms: ${summary(handled.food)}` +
    ` (where nothing listens: ${summary(handled.plain)})`);
  console.log(`  keys of 16 ms or more from the key to the next frame (Event Timing): ${frames("food")};` +
    ` where nothing listens: ${frames("plain")}`);
} finally {
  await browser.close();
  await server.close();
}
