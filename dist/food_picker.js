// Suggestions for the food fields, as an editable combobox with a list
// (WAI-ARIA combobox pattern): typing shows the foods of this browser's plans
// and of the food table whose words start with the words typed, in any
// order; Down and Up move through them, Enter or a click takes one, Escape
// closes the list. Any other text may still be typed. One list serves every
// field and moves into the row being edited.
import { searchWords } from "./food_table.js";
import { setText } from "./text.js";

const SHOWN = 20;
const OWN_FIRST = 3;
const COUNT_DELAY_MS = 600;

const list = document.getElementById("food-options");
const count = document.getElementById("food-count");
let table = null;
let ownFoods = () => [];
let field = null;  // the food field the list belongs to while it is open
let active = -1;
let countTimer = 0;

export function usePickerTable(foods) {
  table = foods;
}

// Own foods whose words start with the words typed, in the order given.
function ownMatches(query, names) {
  const words = searchWords(query);
  if (words.length === 0) return [];
  return names.filter((name) => {
    const own = searchWords(name);
    return words.every((word) => own.some((candidate) => candidate.startsWith(word)));
  }).slice(0, OWN_FIRST);
}

function suggestions(query) {
  const own = ownMatches(query, ownFoods());
  const fromTable = table === null ? [] : table.search(query, SHOWN).map((food) => table.name(food));
  const seen = new Set(own.map((name) => name.toLocaleLowerCase()));
  const others = fromTable.filter((name) => !seen.has(name.toLocaleLowerCase()));
  return [...own.map((name) => ({ name, own: true })), ...others.map((name) => ({ name, own: false }))].slice(0, SHOWN);
}

function newOption(index) {
  const item = document.createElement("li");
  item.id = `food-option-${index}`;
  item.setAttribute("role", "option");
  item.setAttribute("aria-selected", "false");
  item.append(document.createTextNode(""), document.createElement("span"));
  item.lastChild.className = "own-tag";
  return item;
}

// Options are reused from key to key: only their texts change.
function showOption(item, suggestion) {
  item.dataset.value = suggestion.name;
  setText(item.firstChild, suggestion.name);
  setText(item.lastChild, suggestion.own ? " (in your plans)" : "");
}

function open(input, found) {
  if (field !== input) {
    close();
    field = input;
    input.closest(".item").append(list);
    list.hidden = false;
    input.setAttribute("aria-expanded", "true");
  }
  while (list.children.length < found.length) list.append(newOption(list.children.length));
  while (list.children.length > found.length) list.lastChild.remove();
  found.forEach((suggestion, i) => showOption(list.children[i], suggestion));
  highlight(-1);
  sayCount(found.length);
}

function close() {
  if (field === null) return;
  highlight(-1);
  field.setAttribute("aria-expanded", "false");
  list.hidden = true;
  document.body.append(list);
  field = null;
  active = -1;
}

function highlight(index) {
  const options = list.children;
  if (active >= 0 && options[active]) options[active].setAttribute("aria-selected", "false");
  active = index;
  if (active < 0) {
    if (field?.hasAttribute("aria-activedescendant")) field.removeAttribute("aria-activedescendant");
    return;
  }
  options[active].setAttribute("aria-selected", "true");
  field.setAttribute("aria-activedescendant", options[active].id);
  options[active].scrollIntoView({ block: "nearest" });
}

// The number of suggestions, said once typing pauses rather than on every key.
function sayCount(found) {
  clearTimeout(countTimer);
  countTimer = setTimeout(() => {
    count.textContent = found === 0 ? "" : `${found} ${found === 1 ? "food" : "foods"} suggested`;
  }, COUNT_DELAY_MS);
}

// Puts a suggestion in the field and tells the form, as typing would.
function take(index) {
  const input = field;
  input.value = list.children[index].dataset.value;
  close();
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

function onInput(event) {
  if (!event.isTrusted || !event.target.matches(".item .key")) return;
  const started = performance.now();
  const found = suggestions(event.target.value);
  if (found.length === 0) close();
  else open(event.target, found);
  performance.measure("food search", { start: started });
}

function move(input, step) {
  if (field !== input) {
    const found = suggestions(input.value);
    if (found.length === 0) return;
    open(input, found);
  }
  const last = list.children.length - 1;
  if (step === 0) return;
  const next = active < 0 ? (step > 0 ? 0 : last) : active + step;
  highlight(next < 0 || next > last ? -1 : next);
}

// Enter takes the suggestion in focus and lets the form move on to the
// weight, as Enter does in a food field without suggestions.
function onKeyDown(event) {
  if (!event.target.matches(".item .key") || event.isComposing) return;
  const input = event.target;
  const isOpen = field === input;
  switch (event.key) {
    case "ArrowDown":
      event.preventDefault();
      move(input, event.altKey ? 0 : 1);
      break;
    case "ArrowUp":
      event.preventDefault();
      if (event.altKey) close();
      else move(input, -1);
      break;
    case "Enter":
      if (isOpen && active >= 0) take(active);
      else close();
      break;
    case "Escape":
      if (isOpen) {
        event.preventDefault();
        close();
      }
      break;
    case "Home": case "End": case "ArrowLeft": case "ArrowRight":
      if (isOpen) highlight(-1);
      break;
    default:
  }
}

export function wirePicker(form, names) {
  ownFoods = names;
  form.addEventListener("input", onInput);
  form.addEventListener("keydown", onKeyDown);
  form.addEventListener("focusout", (event) => {
    if (event.target === field) close();
  });
  // A click on a suggestion must not take the focus from the field first.
  list.addEventListener("mousedown", (event) => event.preventDefault());
  list.addEventListener("click", (event) => {
    const picked = event.target.closest("[role=option]");
    if (picked === null || field === null) return;
    const input = field;
    take([...list.children].indexOf(picked));
    input.closest(".item").querySelector(".weight").focus();
  });
}
