// Wires the plan form to the save channel (/socket) and the load channel (/socket2).
import { Channel, ConnectionLost } from "./channel.js";
import { isHeaderLine, linesMatchPlan, planFromLines, planMessages, planNameProblem } from "./plan.js";
import { readMeals, setMeals, wireMeals } from "./meal_form.js";
import { forgetAll, remember, showRecent } from "./recent.js";

const form = document.getElementById("plan");
const menu = document.getElementById("menu");
const planName = document.getElementById("name");
const nameError = document.getElementById("name-error");
const status = document.getElementById("status");
const loaded = document.getElementById("loaded");
const lineList = document.getElementById("lines");

const lost = () => showStatus("Connection lost. It reopens on the next save or load.", "error");
const saveChannel = new Channel("/socket", lost);
const loadChannel = new Channel("/socket2", lost);
let loadedLines = [];

// The save channel never answers and the file is written after the last
// message arrives, so the check loads the plan back a few times before it
// gives up.
const CHECK_TRIES = 10;
const CHECK_PAUSE_MS = 150;

function showStatus(text, kind = "ok") {
  status.textContent = text;
  status.dataset.kind = kind;
}

function showNameError(text) {
  nameError.textContent = text ?? "";
  nameError.hidden = text === null;
  if (text === null) planName.removeAttribute("aria-invalid");
  else planName.setAttribute("aria-invalid", "true");
}

// The name as it will be sent, or null after saying in the page what is wrong.
function checkedName() {
  const name = planName.value.trim();
  const problem = planNameProblem(name);
  showNameError(problem);
  if (problem === null) return name;
  showStatus("");
  planName.focus();
  return null;
}

function failureText(error) {
  return error instanceof ConnectionLost ? "Cannot reach the server." : `Something went wrong: ${error.message}`;
}

async function fetchLines(name) {
  return JSON.parse(await loadChannel.request(JSON.stringify({ Greeting: name })));
}

async function loadsBackAsSent(name, meals) {
  for (let attempt = 1; attempt <= CHECK_TRIES; attempt += 1) {
    if (linesMatchPlan(await fetchLines(name), meals)) return true;
    await new Promise((resolve) => setTimeout(resolve, CHECK_PAUSE_MS));
  }
  return false;
}

async function save(event) {
  event.preventDefault();
  const name = checkedName();
  const meals = name === null ? null : readMeals();
  if (meals === null) return;
  showStatus("Saving…", "busy");
  try {
    await saveChannel.send(planMessages(menu.value, name, meals));
    showStatus("Checking…", "busy");
    if (await loadsBackAsSent(name, meals)) {
      showStatus(`Saved “${name}”.`);
      rememberName(name);
    } else {
      showStatus(`“${name}” was sent, but loading it back did not give the plan: it may not be saved.`, "error");
    }
  } catch (error) {
    showStatus(failureText(error), "error");
  }
}

async function load(name) {
  if (name === null) return;
  showStatus("Loading…", "busy");
  try {
    const lines = await fetchLines(name);
    showLines(name, lines);
    if (lines.length) {
      showStatus(`Loaded “${name}”.`);
      rememberName(name);
    } else {
      showStatus(`No plan named “${name}”.`, "warn");
    }
  } catch (error) {
    showStatus(failureText(error), "error");
  }
}

function loadRecent(name) {
  planName.value = name;
  showNameError(null);
  load(name);
}

function showLines(name, lines) {
  loadedLines = lines;
  document.getElementById("loaded-title").textContent = `Loaded plan “${name}”`;
  lineList.replaceChildren(...lineBlocks(lines));
  document.getElementById("fill").disabled = lines.length === 0;
  loaded.hidden = false;
}

// One list per meal header, so a meal's lines stay together on screen.
function lineBlocks(lines) {
  const blocks = [];
  for (const line of lines) {
    if (isHeaderLine(line) || blocks.length === 0) {
      blocks.push(document.createElement("ul"));
      blocks.at(-1).className = "block";
    }
    const item = document.createElement("li");
    item.textContent = line;
    if (isHeaderLine(line)) item.className = "header";
    blocks.at(-1).append(item);
  }
  return blocks;
}

function fillFromLoaded() {
  setMeals(planFromLines(loadedLines));
  showStatus("The loaded plan is in the form.");
  planName.focus();
}

const recentList = document.getElementById("recent-list");
const recentEmpty = document.getElementById("recent-empty");

function refreshRecent() {
  showRecent(recentList, recentEmpty, loadRecent);
  document.getElementById("forget").hidden = recentList.hidden;
}

function rememberName(name) {
  remember(name);
  refreshRecent();
}

form.addEventListener("submit", save);
// A refused character is pointed out as soon as it is typed.
planName.addEventListener("input", () => {
  const name = planName.value.trim();
  showNameError(name === "" ? null : planNameProblem(name));
});
wireMeals(form);
document.getElementById("load").addEventListener("click", () => load(checkedName()));
document.getElementById("fill").addEventListener("click", fillFromLoaded);
document.getElementById("clear").addEventListener("click", () => setMeals(planFromLines([])));
document.getElementById("forget").addEventListener("click", () => {
  forgetAll();
  refreshRecent();
  planName.focus();
});
setMeals(planFromLines([]));
refreshRecent();
document.body.dataset.ready = "yes";
