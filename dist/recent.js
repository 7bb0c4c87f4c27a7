// The names of plans this browser saved or loaded, newest first, kept in
// local storage: the server keeps no list of plans to ask for.
import { store, storedTexts } from "./storage.js";

const STORAGE_KEY = "writejson10.recentPlans";
const KEEP = 12;

export function remember(name) {
  store(STORAGE_KEY, [name, ...storedTexts(STORAGE_KEY).filter((other) => other !== name)].slice(0, KEEP));
}

export function forgetAll() {
  store(STORAGE_KEY, []);
}

// Renders the list as one button a name; `onPick` gets the name clicked.
export function showRecent(list, emptyNote, onPick) {
  const names = storedTexts(STORAGE_KEY);
  list.replaceChildren(...names.map((name) => {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "recent-plan";
    button.textContent = name;
    button.setAttribute("aria-label", `Load plan “${name}”`);
    button.addEventListener("click", () => onPick(name));
    const item = document.createElement("li");
    item.append(button);
    return item;
  }));
  list.hidden = names.length === 0;
  emptyNote.hidden = names.length !== 0;
}
