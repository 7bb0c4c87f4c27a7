// The shopping list of the plan in the form: each food once with its grams
// over the day, to copy as text or to print on its own.
import { gramsText, shoppingList } from "./plan.js";

const panel = document.getElementById("shopping");
const list = document.getElementById("shopping-list");
const empty = document.getElementById("shopping-empty");
let foods = [];

let rowsOf = () => ({});

// `rows` gives the meals' rows as typed; rows without a food or a number are
// left out. The list is drawn only while it is open.
export function showShoppingList(rows) {
  rowsOf = rows;
  if (panel.open) drawList();
}

panel.addEventListener("toggle", () => {
  if (panel.open) drawList();
});

function drawList() {
  const rows = rowsOf();
  const meals = Object.fromEntries(Object.entries(rows).map(([meal, items]) => [meal, items
    .filter((item) => item.key.trim() !== "" && item.weight !== "" && Number.isFinite(Number(item.weight)))
    .map((item) => ({ key: item.key.trim(), weight: Number(item.weight) }))]));
  foods = shoppingList(meals);
  list.replaceChildren(...foods.map((food) => {
    const item = document.createElement("li");
    const grams = document.createElement("span");
    grams.className = "grams";
    grams.textContent = gramsText(food.grams);
    item.append(food.key, " ", grams);
    return item;
  }));
  list.hidden = foods.length === 0;
  empty.hidden = foods.length !== 0;
}

export function shoppingText() {
  return foods.map((food) => `${food.key}: ${gramsText(food.grams)}`).join("\n");
}

// The clipboard API needs a secure context, which a plain http address on
// the network is not; the older copy command still works there.
export async function copyShoppingList() {
  const text = shoppingText();
  if (navigator.clipboard && window.isSecureContext) {
    await navigator.clipboard.writeText(text);
    return;
  }
  const scratch = document.createElement("textarea");
  scratch.value = text;
  scratch.setAttribute("readonly", "");
  scratch.className = "offscreen";
  document.body.append(scratch);
  scratch.select();
  const copied = document.execCommand("copy");
  scratch.remove();
  if (!copied) throw new Error("the browser refused to copy");
}

export function printShoppingList() {
  const wasOpen = panel.open;
  panel.open = true;
  document.body.dataset.print = "shopping";
  window.addEventListener("afterprint", () => {
    delete document.body.dataset.print;
    panel.open = wasOpen;
  }, { once: true });
  window.print();
}
