// Wires the plan form to the save channel (/socket) and the load channel (/socket2).
import { Channel, ConnectionLost } from "./channel.js";
import { MEALS, linesMatchPlan, planFromLines, planMessages, planNameProblem } from "./plan.js";
import { formRows, readMeals, setMeals, wireMeals } from "./meal_form.js";
import { showSavedLines } from "./saved_lines.js";
import { copyMeal } from "./copy_meal.js";
import { askNewName } from "./save_as.js";
import { forgetAll, remember, showRecent } from "./recent.js";
import { foodNames, rememberFoods } from "./food_names.js";
import { loadFoodTable } from "./food_table.js";
import { usePickerTable, wirePicker } from "./food_picker.js";
import { showNutrition, useFoodTable } from "./nutrition_view.js";
import { draftKept, keepDraft, readDraft } from "./draft.js";
import { copyShoppingList, printShoppingList, showShoppingList } from "./shopping.js";
import { showStatus, statusKind } from "./status.js";
import { ask } from "./ask.js";
import { setHidden, setText } from "./text.js";

const form = document.getElementById("plan");
const menu = document.getElementById("menu");
const menuNote = document.getElementById("menu-note");
const planName = document.getElementById("name");
const nameError = document.getElementById("name-error");

const lost = () => {
  if (statusKind() !== "busy") showStatus("Connection lost. It reopens on the next save or load.", "error");
};
const saveChannel = new Channel("/socket", lost);
const loadChannel = new Channel("/socket2", lost);

// The save channel never answers and the file is written after the last
// message arrives, so the check loads the plan back a few times before it
// gives up.
const CHECK_TRIES = 10;
const CHECK_PAUSE_MS = 150;
// How often a save that waits for the server tries to reach it again.
const RETRY_PAUSE_MS = 2000;

// The plan as this page last loaded or saved it ({ name, lines }), and the
// form's meals at that moment: the form has unsaved changes when they differ.
let openPlan = null;
let cleanMeals = JSON.stringify(formRowsOfNothing());
// One save with Normal moves every plan for everyone, so the first one asks.
let normalConfirmed = false;
// The save that waits for the server to come back, if any.
let waitingSave = null;

function formRowsOfNothing() {
  return Object.fromEntries(MEALS.map((meal) => [meal, []]));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function hasUnsavedMeals() {
  return JSON.stringify(formRows()) !== cleanMeals;
}

// --- what the page holds, for the draft and for Undo

function pageState() {
  return { menu: menu.value, name: planName.value, rows: formRows(), clean: cleanMeals, open: openPlan };
}

function restorePage(state) {
  menu.value = state.menu;
  planName.value = state.name;
  openPlan = state.open;
  cleanMeals = state.clean;
  setMeals(state.rows);
  showSavedLines(openPlan);
  showNameError(null);
  pageChanged();
}

// Everything that follows the form: the draft, the title, the shopping list
// and the note on Normal. A message about an earlier action goes once the
// form changes, unless an action is still under way.
function pageChanged() {
  keepDraft(pageState);
  const name = planName.value.trim();
  const title = name === "" ? "Diet plan" : `${name} – Diet plan`;
  if (document.title !== title) document.title = title;
  showShoppingList(formRows);
  showNutrition();
  setHidden(menuNote, menu.value !== "n");
  if (menuNote.hidden) menu.removeAttribute("aria-describedby");
  else menu.setAttribute("aria-describedby", "menu-note");
}

function formEdited() {
  if (statusKind() !== "busy") showStatus("");
  pageChanged();
}

// --- the plan name

function showNameError(text) {
  setText(nameError, text ?? "");
  setHidden(nameError, text === null);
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

// --- talking to the server

async function fetchLines(name) {
  return JSON.parse(await loadChannel.request(JSON.stringify({ Greeting: name })));
}

// The lines loaded back once they are the plan sent, or null.
async function loadBack(name, meals) {
  for (let attempt = 1; attempt <= CHECK_TRIES; attempt += 1) {
    const lines = await fetchLines(name);
    if (linesMatchPlan(lines, meals)) return lines;
    await sleep(CHECK_PAUSE_MS);
  }
  return null;
}

function sameLines(a, b) {
  return a.length === b.length && a.every((line, i) => line === b[i]);
}

// A plan already on the server is replaced only when it is the one this page
// opened, unchanged since, or when the person says so.
async function mayReplace(name, existing) {
  if (existing.length === 0) return true;
  const isOpen = openPlan?.name === name;
  if (isOpen && sameLines(existing, openPlan.lines)) return true;
  return ask({
    title: `Replace “${name}”?`,
    text: isOpen
      ? `“${name}” has changed on the server since this page loaded or saved it. Saving replaces those changes with the plan in the form.`
      : `A plan named “${name}” is already saved on the server. Saving replaces it with the plan in the form.`,
    yes: `Replace “${name}”`,
    no: "Keep it",
  });
}

async function mayUseNormal() {
  if (menu.value !== "n" || normalConfirmed) return true;
  normalConfirmed = await ask({
    title: "Save with the menu type Normal?",
    text: "Once a plan is saved with Normal, this server saves and loads every plan among the Normal plans, " +
      "for everyone who uses it and whatever menu type they pick. The Variety plans cannot be loaded " +
      "until the server is restarted, and plans saved meanwhile stay among the Normal plans.",
    yes: "Save with Normal",
  });
  return normalConfirmed;
}

// --- save

async function save(event) {
  event?.preventDefault();
  await saveUnder(checkedName());
}

async function saveUnder(name) {
  if (name === null) return;
  const meals = readMeals();
  if (meals === null) return;
  waitingSave = null;
  if (!(await mayUseNormal())) {
    showStatus("Not saved.", "warn");
    return;
  }
  const sentRows = formRows();
  showStatus("Saving…", "busy");
  try {
    if (!(await mayReplace(name, await fetchLines(name)))) {
      showStatus(`Not saved: “${name}” on the server is as it was.`, "warn");
      return;
    }
    showStatus("Saving…", "busy");
    await saveChannel.send(planMessages(menu.value, name, meals));
    showStatus("Checking…", "busy");
    const lines = await loadBack(name, meals);
    if (lines === null) {
      showStatus(`“${name}” may not be saved: loading it back did not give the plan. The plan is still in the form.`,
        "error");
      return;
    }
    cleanMeals = JSON.stringify(sentRows);
    openAs(name, lines);
    showStatus(`Saved “${name}”.`);
  } catch (error) {
    if (error instanceof ConnectionLost) offerToWait();
    else showStatus(`Not saved: ${error.message}. The plan is still in the form.`, "error");
  }
}

function offerToWait() {
  showStatus("Not saved: the server cannot be reached. The plan is still in the form and kept in this browser.",
    "error", { label: "Save when the server is back", run: waitThenSave });
}

// Tries to reach the server now and then; once it answers, saves the form as
// it is then, under the name it has then.
async function waitThenSave() {
  const mine = {};
  waitingSave = mine;
  showStatus("Waiting for the server: the plan is saved as soon as it answers.", "busy",
    { label: "Stop waiting", run: () => { waitingSave = null; showStatus("Not saved: stopped waiting.", "warn"); } });
  while (waitingSave === mine) {
    await sleep(RETRY_PAUSE_MS);
    if (waitingSave !== mine) return;
    try {
      await fetchLines("");
    } catch {
      continue;
    }
    if (waitingSave !== mine) return;
    waitingSave = null;
    showStatus("");
    await save();
  }
}

async function saveAs() {
  const name = await askNewName(planName.value.trim());
  if (name === null) return;
  planName.value = name;
  showNameError(null);
  pageChanged();
  await saveUnder(name);
}

// --- load

async function load(name) {
  if (name === null) return;
  waitingSave = null;
  showStatus("Loading…", "busy");
  try {
    const lines = await fetchLines(name);
    if (lines.length === 0) {
      showStatus(`No plan named “${name}”. The form is as it was.`, "warn");
      return;
    }
    const before = hasUnsavedMeals() ? pageState() : null;
    planName.value = name;
    setMeals(planFromLines(lines));
    cleanMeals = JSON.stringify(formRows());
    openAs(name, lines);
    const undo = () => {
      restorePage(before);
      showStatus("The form is back as it was before the load.");
    };
    showStatus(`Loaded “${name}”.`, "ok", before ? { label: "Undo", run: undo } : null);
    bringMealsIntoView();
  } catch (error) {
    showStatus(error instanceof ConnectionLost ? "Not loaded: the server cannot be reached." : `Not loaded: ${error.message}.`,
      "error");
  }
}

function loadRecent(name) {
  planName.value = name;
  showNameError(null);
  load(name);
}

// After a load on a phone the form may be screens away from the button.
function bringMealsIntoView() {
  const head = document.getElementById("meals-head");
  const top = head.getBoundingClientRect().top;
  if (top < 0 || top > window.innerHeight / 2) head.scrollIntoView({ block: "start" });
}

// The plan in the form is now `name` as the server keeps it.
function openAs(name, lines) {
  openPlan = { name, lines };
  rememberName(name);
  rememberFoods(MEALS.flatMap((meal) => formRows()[meal].map((item) => item.key.trim())));
  showSavedLines(openPlan);
  pageChanged();
}

// --- meals: clear

function clearMeals() {
  const before = formRowsHaveItems() ? pageState() : null;
  setMeals(formRowsOfNothing());
  if (before === null) return;
  showStatus("Meals cleared.", "ok", { label: "Undo", run: () => {
    restorePage(before);
    showStatus("The meals are back.");
  } });
}

function formRowsHaveItems() {
  return MEALS.some((meal) => formRows()[meal].length > 0);
}

// --- recent plans

const recentList = document.getElementById("recent-list");
const recentEmpty = document.getElementById("recent-empty");

function refreshRecent() {
  showRecent(recentList, recentEmpty, loadRecent);
  document.getElementById("forget").hidden = recentList.hidden;
}

// The list is drawn anew; a person who picked from it stays in it.
function rememberName(name) {
  const hadFocus = recentList.contains(document.activeElement);
  remember(name);
  refreshRecent();
  if (hadFocus) recentList.querySelector("button")?.focus();
}

// --- start

// A sticky bar must not hide the field that has the focus.
function keepFocusClearOfBar() {
  const bar = document.getElementById("actions");
  new ResizeObserver(() => {
    document.documentElement.style.scrollPaddingBottom = `${bar.offsetHeight + 8}px`;
  }).observe(bar);
}

function wire() {
  form.addEventListener("submit", save);
  form.addEventListener("mealschange", formEdited);
  menu.addEventListener("change", formEdited);
  // Before the rows' own keys: Enter takes a suggestion, then moves on.
  wirePicker(form, foodNames);
  // A refused character is pointed out as soon as it is typed.
  planName.addEventListener("input", () => {
    const name = planName.value.trim();
    showNameError(name === "" ? null : planNameProblem(name));
    formEdited();
  });
  wireMeals(form);
  form.addEventListener("click", (event) => {
    const copy = event.target.closest(".copy");
    if (copy) copyMeal(copy.closest(".meal").id);
  });
  document.getElementById("load").addEventListener("click", () => load(checkedName()));
  document.getElementById("save-as").addEventListener("click", saveAs);
  document.getElementById("clear").addEventListener("click", clearMeals);
  document.getElementById("copy-list").addEventListener("click", () => copyShoppingList()
    .then(() => showStatus("The shopping list is copied."))
    .catch((error) => showStatus(`Not copied: ${error.message}.`, "error")));
  document.getElementById("print-list").addEventListener("click", printShoppingList);
  document.getElementById("forget").addEventListener("click", () => {
    forgetAll();
    refreshRecent();
    planName.focus();
  });
  window.addEventListener("beforeunload", (event) => {
    if (hasUnsavedMeals()) event.preventDefault();
  });
  keepFocusClearOfBar();
}

function start() {
  wire();
  const draft = readDraft();
  if (draft) {
    restorePage(draft);
    if (hasUnsavedMeals()) showStatus("Your unsaved changes are back in the form.");
  } else {
    setMeals(formRowsOfNothing());
  }
  draftKept();
  refreshRecent();
  useFoodTable("loading");
  document.body.dataset.ready = "yes";
  whenLoaded(loadFoods);
}

// The table is half a megabyte: it comes after the page has loaded and been
// drawn, and the page does everything else without it.
function whenLoaded(run) {
  const later = () => setTimeout(run);
  if (document.readyState === "complete") later();
  else window.addEventListener("load", later, { once: true });
}

async function loadFoods() {
  try {
    const foods = await loadFoodTable("foods/foods.json");
    usePickerTable(foods);
    useFoodTable("ready", foods);
  } catch {
    useFoodTable("failed");
  }
}

start();
