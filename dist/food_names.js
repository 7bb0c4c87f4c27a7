// Food names from the plans this browser saved or loaded, newest first, kept
// in local storage and offered as suggestions in every food field.

const STORAGE_KEY = "writejson10.foodNames";
const KEEP = 300;

export function foodNames() {
  try {
    const names = JSON.parse(localStorage.getItem(STORAGE_KEY) ?? "[]");
    return Array.isArray(names) ? names.filter((name) => typeof name === "string") : [];
  } catch {
    return [];
  }
}

export function rememberFoods(keys) {
  const fresh = [...new Set(keys.filter((key) => key.trim() !== ""))];
  const names = [...fresh, ...foodNames().filter((name) => !fresh.includes(name))].slice(0, KEEP);
  try {
    localStorage.setItem(STORAGE_KEY, JSON.stringify(names));
  } catch {
    // Without storage only the foods of the latest plan are offered.
  }
  return names;
}

export function showFoodNames(datalist, names = foodNames()) {
  datalist.replaceChildren(...names.map((name) => {
    const option = document.createElement("option");
    option.value = name;
    return option;
  }));
}
