// The five meals of the form: their item rows, the gram totals and the keys
// that move through them. Nothing here talks to the server.
import { MEALS, gramsText } from "./plan.js";

const rowTemplate = document.getElementById("item-row");
const dayTotal = document.getElementById("day-total");

function mealBox(meal) {
  return document.getElementById(meal);
}

function mealList(meal) {
  return mealBox(meal).querySelector(".items");
}

function makeRow(item) {
  const row = rowTemplate.content.firstElementChild.cloneNode(true);
  row.querySelector(".key").value = item.key;
  row.querySelector(".weight").value = item.weight;
  return row;
}

// Adds a row at the end of a meal, or right after `after`, and returns it.
function addRow(meal, item = { key: "", weight: "" }, after = null) {
  const row = makeRow(item);
  if (after) after.after(row);
  else mealList(meal).append(row);
  labelRows(meal);
  updateTotals();
  return row;
}

// Each input gets a name that says which meal and which item it belongs to,
// since the rows carry no visible labels of their own.
function labelRows(meal) {
  const title = mealBox(meal).querySelector("legend").textContent;
  mealList(meal).querySelectorAll(".item").forEach((row, index) => {
    const n = index + 1;
    row.querySelector(".key").setAttribute("aria-label", `${title} item ${n}, food`);
    row.querySelector(".weight").setAttribute("aria-label", `${title} item ${n}, grams`);
    row.querySelector(".remove").setAttribute("aria-label", `Remove ${title.toLowerCase()} item ${n}`);
  });
}

export function setMeals(meals) {
  for (const meal of MEALS) {
    mealList(meal).replaceChildren(...meals[meal].map(makeRow));
    if (meals[meal].length === 0) mealList(meal).append(makeRow({ key: "", weight: "" }));
    labelRows(meal);
  }
  updateTotals();
}

// Rows left wholly blank are skipped; a half-filled row is an error, shown on
// the field that is missing. Gives null when a row is in error.
export function readMeals() {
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
    mealBox(meal).querySelector(".meal-total output").value = gramsText(grams);
    day += grams;
  }
  dayTotal.value = gramsText(day);
}

function onClick(event) {
  const meal = event.target.closest(".meal")?.id;
  if (!meal) return;
  if (event.target.closest(".add")) {
    addRow(meal).querySelector(".key").focus();
  } else if (event.target.closest(".remove")) {
    const row = event.target.closest(".item");
    const focusNext = row.nextElementSibling ?? row.previousElementSibling;
    row.remove();
    if (!mealList(meal).querySelector(".item")) addRow(meal);
    labelRows(meal);
    updateTotals();
    (focusNext ?? mealList(meal).querySelector(".item")).querySelector(".key").focus();
  }
}

// Enter in a food moves on to its weight; Enter in a weight starts the next
// item of that meal. Neither submits the form.
function onKeyDown(event) {
  if (event.key !== "Enter" || event.isComposing) return;
  const row = event.target.closest(".item");
  if (!row) return;
  event.preventDefault();
  if (event.target.matches(".key")) {
    row.querySelector(".weight").focus();
  } else if (event.target.matches(".weight")) {
    addRow(row.closest(".meal").id, undefined, row).querySelector(".key").focus();
  }
}

// A corrected field must not keep the error it was given last time.
function onInput(event) {
  if (!event.target.matches(".item input")) return;
  event.target.setCustomValidity("");
  if (event.target.matches(".weight")) updateTotals();
}

export function wireMeals(form) {
  form.addEventListener("click", onClick);
  form.addEventListener("keydown", onKeyDown);
  form.addEventListener("input", onInput);
}
