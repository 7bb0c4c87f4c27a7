// The five meals of the form: their item rows, the gram totals and the keys
// that move through them. Nothing here talks to the server. Every change of
// the rows is told to the form as a "mealschange" event, including those made
// by code, which fire no input event.
import { MEALS, gramsText, typedWeight, weightRoundsToZero } from "./plan.js";
import { setText } from "./text.js";

const rowTemplate = document.getElementById("item-row");
const dayTotal = document.getElementById("day-total");
let planForm = null;

function mealBox(meal) {
  return document.getElementById(meal);
}

function mealList(meal) {
  return mealBox(meal).querySelector(".items");
}

export function mealTitle(meal) {
  return mealBox(meal).querySelector("legend").textContent;
}

function changed() {
  updateTotals();
  planForm.dispatchEvent(new Event("mealschange"));
}

// `item.weight` is a text: as the server writes it ("150.00") or as typed.
function makeRow(item) {
  const row = rowTemplate.content.firstElementChild.cloneNode(true);
  row.querySelector(".key").value = item.key;
  row.querySelector(".weight").value = typedWeight(item.weight);
  return row;
}

// Adds a row at the end of a meal, or right after `after`, and returns it.
function addRow(meal, item = { key: "", weight: "" }, after = null) {
  const row = makeRow(item);
  if (after) after.after(row);
  else mealList(meal).append(row);
  labelRows(meal);
  changed();
  return row;
}

// Each input gets a name that says which meal and which item it belongs to,
// since the rows carry no visible labels of their own.
function labelRows(meal) {
  const title = mealTitle(meal);
  mealList(meal).querySelectorAll(".item").forEach((row, index) => {
    const n = index + 1;
    row.querySelector(".key").setAttribute("aria-label", `${title} item ${n}, food`);
    row.querySelector(".item-info").id = `${meal}-item-${n}-info`;
    row.querySelector(".key").setAttribute("aria-describedby", `${meal}-item-${n}-info`);
    row.querySelector(".weight").setAttribute("aria-label", `${title} item ${n}, grams`);
    row.querySelector(".remove").setAttribute("aria-label", `Remove ${title.toLowerCase()} item ${n}`);
  });
}

function fillMeal(meal, items) {
  mealList(meal).replaceChildren(...items.map(makeRow));
  if (items.length === 0) mealList(meal).append(makeRow({ key: "", weight: "" }));
  labelRows(meal);
}

export function setMeals(meals) {
  for (const meal of MEALS) fillMeal(meal, meals[meal] ?? []);
  changed();
}

function isBlank(row) {
  const weight = row.querySelector(".weight");
  return row.querySelector(".key").value.trim() === "" && weight.value === "" && weight.validity.valid;
}

// The rows as typed, texts unchecked, wholly blank rows left out.
export function formRows() {
  return Object.fromEntries(MEALS.map((meal) => [meal, [...mealList(meal).querySelectorAll(".item")]
    .filter((row) => !isBlank(row))
    .map((row) => ({ key: row.querySelector(".key").value, weight: row.querySelector(".weight").value }))]));
}

function weightProblem(weight) {
  if (weight.value === "" && weight.validity.valid) return "Give the weight in grams.";
  if (weightRoundsToZero(weight.valueAsNumber)) {
    return `Weights are kept to two decimals, so ${weight.value} g would be saved as 0 g: give at least 0.01 g, or 0.`;
  }
  return "";
}

// Rows left wholly blank are skipped; a half-filled row is an error, shown on
// the field that is missing. Gives null when a row is in error.
export function readMeals() {
  const meals = {};
  for (const meal of MEALS) {
    meals[meal] = [];
    for (const row of mealList(meal).querySelectorAll(".item")) {
      if (isBlank(row)) continue;
      const key = row.querySelector(".key");
      const weight = row.querySelector(".weight");
      key.setCustomValidity(key.value.trim() === "" ? "Name the food." : "");
      weight.setCustomValidity(weightProblem(weight));
      if (!key.reportValidity() || !weight.reportValidity()) return null;
      meals[meal].push({ key: key.value.trim(), weight: weight.valueAsNumber });
    }
  }
  return meals;
}

// Adds items at the end of a meal, in place of its blank rows if it has
// nothing else.
export function appendItems(meal, items) {
  const rows = [...mealList(meal).querySelectorAll(".item")];
  if (rows.every(isBlank)) rows.forEach((row) => row.remove());
  mealList(meal).append(...items.map(makeRow));
  labelRows(meal);
  changed();
}

// Weights that are not yet a number count as nothing.
function mealGrams(meal) {
  let grams = 0;
  for (const weight of mealList(meal).querySelectorAll(".weight")) {
    if (Number.isFinite(weight.valueAsNumber)) grams += weight.valueAsNumber;
  }
  return grams;
}

function updateTotals() {
  let day = 0;
  for (const meal of MEALS) {
    const grams = mealGrams(meal);
    setText(mealBox(meal).querySelector(".meal-total output"), gramsText(grams));
    day += grams;
  }
  setText(dayTotal, gramsText(day));
}

function removeRow(meal, row) {
  const focusNext = row.nextElementSibling ?? row.previousElementSibling;
  row.remove();
  if (!mealList(meal).querySelector(".item")) mealList(meal).append(makeRow({ key: "", weight: "" }));
  labelRows(meal);
  changed();
  (focusNext ?? mealList(meal).querySelector(".item")).querySelector(".key").focus();
}

function onClick(event) {
  const meal = event.target.closest(".meal")?.id;
  if (!meal) return;
  if (event.target.closest(".add")) addRow(meal).querySelector(".key").focus();
  else if (event.target.closest(".remove")) removeRow(meal, event.target.closest(".item"));
}

// Enter in a food moves on to its weight; Enter in a weight starts the next
// item of that meal. Neither submits the form; Enter on a button is the
// button's own.
function onKeyDown(event) {
  if (event.key !== "Enter" || event.isComposing) return;
  if (!event.target.matches(".item .key, .item .weight")) return;
  event.preventDefault();
  const row = event.target.closest(".item");
  if (event.target.matches(".key")) {
    row.querySelector(".weight").focus();
  } else {
    addRow(row.closest(".meal").id, undefined, row).querySelector(".key").focus();
  }
}

// A corrected field must not keep the error it was given last time.
function onInput(event) {
  if (!event.target.matches(".item input")) return;
  event.target.setCustomValidity("");
  changed();
}

export function wireMeals(form) {
  planForm = form;
  form.addEventListener("click", onClick);
  form.addEventListener("keydown", onKeyDown);
  form.addEventListener("input", onInput);
}
