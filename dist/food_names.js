// Food names from the plans this browser saved or loaded, newest first, kept
// in local storage and suggested first in every food field.
import { store, storedTexts } from "./storage.js";

const STORAGE_KEY = "writejson10.foodNames";
const KEEP = 300;

export function foodNames() {
  return storedTexts(STORAGE_KEY);
}

// Puts `keys` first and gives the list as it is now.
export function rememberFoods(keys) {
  const fresh = [...new Set(keys.filter((key) => key.trim() !== ""))];
  const names = [...fresh, ...foodNames().filter((name) => !fresh.includes(name))].slice(0, KEEP);
  store(STORAGE_KEY, names);
  return names;
}
