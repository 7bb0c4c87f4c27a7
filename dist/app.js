// Wires the plan form to the save channel (/socket) and the load channel (/socket2).
import { Channel, ConnectionLost } from "./channel.js";
import { MEALS, isHeaderLine, planFromLines, planMessages, planNameProblem } from "./plan.js";

const form = document.getElementById("plan");
const menu = document.getElementById("menu");
const planName = document.getElementById("name");
const status = document.getElementById("status");
const loaded = document.getElementById("loaded");
const lineList = document.getElementById("lines");
const rowTemplate = document.getElementById("item-row");

const lost = () => showStatus("Connection lost. It reopens on the next save or load.", "error");
const saveChannel = new Channel("/socket", lost);
const loadChannel = new Channel("/socket2", lost);
let loadedLines = [];

function showStatus(text, kind = "ok") {
  status.textContent = text;
  status.dataset.kind = kind;
}

function mealList(meal) {
  return document.getElementById(meal).querySelector(".items");
}

function addRow(meal, item = { key: "", weight: "" }) {
  const row = rowTemplate.content.firstElementChild.cloneNode(true);
  row.querySelector(".key").value = item.key;
  row.querySelector(".weight").value = item.weight;
  mealList(meal).append(row);
  labelRows(meal);
  return row;
}

// Each input gets a name that says which meal and which item it belongs to,
// since the rows carry no visible labels of their own.
function labelRows(meal) {
  const title = document.getElementById(meal).querySelector("legend").textContent;
  mealList(meal).querySelectorAll(".item").forEach((row, index) => {
    const n = index + 1;
    row.querySelector(".key").setAttribute("aria-label", `${title} item ${n}, food`);
    row.querySelector(".weight").setAttribute("aria-label", `${title} item ${n}, grams`);
    row.querySelector(".remove").setAttribute("aria-label", `Remove ${title.toLowerCase()} item ${n}`);
  });
}

function setMeals(meals) {
  for (const meal of MEALS) {
    mealList(meal).replaceChildren();
    for (const item of meals[meal]) addRow(meal, item);
    if (meals[meal].length === 0) addRow(meal);
  }
}

// Rows left wholly blank are skipped; a half-filled row is an error, shown on
// the field that is missing.
function readMeals() {
  const meals = {};
  for (const meal of MEALS) {
    meals[meal] = [];
    for (const row of mealList(meal).querySelectorAll(".item")) {
      const key = row.querySelector(".key");
      const weight = row.querySelector(".weight");
      if (key.value.trim() === "" && weight.value === "" && weight.validity.valid) continue;
      key.setCustomValidity(key.value.trim() === "" ? "Name the food." : "");
      weight.setCustomValidity(weight.value === "" && weight.validity.valid ? "Give the weight in grams." : "");
      if (!key.reportValidity() || !weight.reportValidity()) return null;
      meals[meal].push({ key: key.value.trim(), weight: weight.valueAsNumber });
    }
  }
  return meals;
}

function checkedName() {
  planName.setCustomValidity(planNameProblem(planName.value.trim()) ?? "");
  return planName.reportValidity() ? planName.value.trim() : null;
}

function failureText(error) {
  return error instanceof ConnectionLost ? "Cannot reach the server." : `Something went wrong: ${error.message}`;
}

async function save(event) {
  event.preventDefault();
  const name = checkedName();
  const meals = name === null ? null : readMeals();
  if (meals === null) return;
  showStatus("Saving…", "busy");
  try {
    await saveChannel.send(planMessages(menu.value, name, meals));
    showStatus(`Saved “${name}”.`);
  } catch (error) {
    showStatus(failureText(error), "error");
  }
}

async function load() {
  const name = checkedName();
  if (name === null) return;
  showStatus("Loading…", "busy");
  try {
    const lines = JSON.parse(await loadChannel.request(JSON.stringify({ Greeting: name })));
    showLines(name, lines);
    showStatus(lines.length ? `Loaded “${name}”.` : `No plan named “${name}”.`, lines.length ? "ok" : "warn");
  } catch (error) {
    showStatus(failureText(error), "error");
  }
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

function onMealClick(event) {
  const meal = event.target.closest(".meal")?.id;
  if (!meal) return;
  if (event.target.matches(".add")) {
    addRow(meal).querySelector(".key").focus();
  } else if (event.target.matches(".remove")) {
    event.target.closest(".item").remove();
    if (!mealList(meal).querySelector(".item")) addRow(meal);
    labelRows(meal);
  }
}

// A corrected field must not keep the error it was given last time.
function clearError(event) {
  if (event.target.matches("input")) event.target.setCustomValidity("");
}

form.addEventListener("submit", save);
form.addEventListener("click", onMealClick);
form.addEventListener("input", clearError);
document.getElementById("load").addEventListener("click", load);
document.getElementById("fill").addEventListener("click", fillFromLoaded);
document.getElementById("clear").addEventListener("click", () => setMeals(planFromLines([])));
setMeals(planFromLines([]));
document.body.dataset.ready = "yes";
