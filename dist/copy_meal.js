// "Copy…" of a meal: the person picks another meal in a dialog, and the
// meal's items are added after what that meal holds.
import { MEALS } from "./plan.js";
import { appendItems, formRows, mealTitle } from "./meal_form.js";
import { answer } from "./ask.js";
import { showStatus } from "./status.js";

const dialog = document.getElementById("copy-dialog");

function choice(meal, checked) {
  const label = document.createElement("label");
  const radio = document.createElement("input");
  radio.type = "radio";
  radio.name = "copy-to";
  radio.value = meal;
  radio.checked = checked;
  label.append(radio, ` ${mealTitle(meal)}`);
  return label;
}

export async function copyMeal(from) {
  const items = formRows()[from];
  const title = mealTitle(from).toLowerCase();
  if (items.length === 0) {
    showStatus(`${mealTitle(from)} has no items to copy yet.`, "warn");
    return;
  }
  document.getElementById("copy-title").textContent = `Copy ${title} to another meal`;
  const next = MEALS[(MEALS.indexOf(from) + 1) % MEALS.length];
  document.getElementById("copy-choices").replaceChildren(...MEALS.filter((meal) => meal !== from)
    .map((meal) => choice(meal, meal === next)));
  if ((await answer(dialog)) !== "copy") return;
  const to = dialog.querySelector("input[name=copy-to]:checked").value;
  appendItems(to, items);
  const count = items.length === 1 ? "1 item" : `${items.length} items`;
  showStatus(`Copied ${count} from ${title} to ${mealTitle(to).toLowerCase()}.`);
}
