// Energy and nutrients in the page: a line for each item, the energy of each
// meal, and the day's table with a row for each meal. Without the food table
// only grams are shown, as before it loads.
import { MEALS } from "./plan.js";
import { mealTitle } from "./meal_form.js";
import { NUTRIENTS } from "./food_table.js";
import { addUp, gramsOf, itemNutrients, itemsText, kcalText, nutrientText, sumOf } from "./nutrients.js";
import { setHidden, setText } from "./text.js";

const gramFormat = new Intl.NumberFormat("en", { maximumFractionDigits: 2 });
const STATE_TEXT = {
  loading: "The food table is loading; until then only grams are added up.",
  failed: "The food table could not be loaded, so only grams are added up.",
};

let table = null;
let tableState = "loading";

// `state` is loading, ready or failed; `foods` is the table once ready.
export function useFoodTable(state, foods = null) {
  tableState = state;
  table = foods;
  document.body.dataset.foods = state;
  showNutrition();
}

function rowItem(row) {
  return { key: row.querySelector(".key").value, weight: row.querySelector(".weight").value };
}

function isBlank(item) {
  return item.key.trim() === "" && item.weight === "";
}

function showItem(row, item) {
  const info = row.querySelector(".item-info");
  const nutrients = table === null || isBlank(item) ? undefined : itemNutrients(table, item);
  setText(info, nutrients === undefined ? "" : nutrients === null ? "not in the food table" : kcalText(nutrients.kcal));
  info.classList.toggle("unknown", nutrients === null);
}

// Shows a meal's energy and unknown items and gives its totals, with its grams.
function showMeal(meal) {
  const box = document.getElementById(meal);
  const items = [];
  for (const row of box.querySelectorAll(".item")) {
    const item = rowItem(row);
    showItem(row, item);
    if (!isBlank(item)) items.push(item);
  }
  const note = box.querySelector(".meal-unknown");
  const total = table === null ? null : addUp(table, items);
  setText(box.querySelector(".meal-kcal"), total === null ? "" : kcalText(total.kcal));
  setHidden(note, !total?.unknown);
  setText(note, total?.unknown ? `${itemsText(total.unknown)} not in the food table, counted in grams only` : "");
  return total && { ...total, grams: items.reduce((sum, item) => sum + gramsOf(item.weight), 0) };
}

// A row of the day's table: the title, then grams, kcal and the other four.
function tableRow(title) {
  const row = document.createElement("tr");
  const head = document.createElement("th");
  head.scope = "row";
  head.textContent = title;
  row.append(head, ...Array.from({ length: 2 + NUTRIENTS.length - 1 }, () => document.createElement("td")));
  row.children[1].className = "grams-column";
  return row;
}

function fillRow(row, total) {
  const texts = [gramFormat.format(total.grams), Math.round(total.kcal).toLocaleString("en"),
    ...NUTRIENTS.slice(1).map((n) => nutrientText(total[n]))];
  texts.forEach((text, i) => setText(row.children[i + 1], text));
}

function dayNotes(day) {
  const notes = [];
  if (day.unknown) notes.push(`Not in the food table and counted in grams only: ${itemsText(day.unknown)}.`);
  if (day.fibreUnknown) notes.push(`No fibre value in the table, so left out of the fibre totals: ${itemsText(day.fibreUnknown)}.`);
  notes.push("Carbs are carbohydrate by difference, fibre included.");
  return notes.join(" ");
}

export function showNutrition() {
  const totals = MEALS.map(showMeal);
  const view = document.getElementById("nutrition-table");
  const state = document.getElementById("nutrition-state");
  const notes = document.getElementById("nutrition-notes");
  setHidden(state, table !== null);
  setText(state, STATE_TEXT[tableState] ?? "");
  setHidden(view, table === null);
  setHidden(notes, table === null);
  if (table === null) {
    setText(document.getElementById("day-kcal"), "");
    return;
  }
  if (view.tFoot.rows.length === 0) {
    view.tBodies[0].append(...MEALS.map((meal) => tableRow(mealTitle(meal))));
    view.tFoot.append(tableRow("Day"));
  }
  const day = { ...sumOf(totals), grams: totals.reduce((sum, total) => sum + total.grams, 0) };
  totals.forEach((total, i) => fillRow(view.tBodies[0].rows[i], total));
  fillRow(view.tFoot.rows[0], day);
  setText(document.getElementById("day-kcal"), kcalText(day.kcal));
  setText(notes, dayNotes(day));
}
