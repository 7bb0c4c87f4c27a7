// The names of plans this browser saved or loaded, newest first, kept in
// local storage: the server keeps no list of plans to ask for.

const STORAGE_KEY = "writejson10.recentPlans";
const KEEP = 12;

export function recentNames() {
  try {
    const names = JSON.parse(localStorage.getItem(STORAGE_KEY) ?? "[]");
    return Array.isArray(names) ? names.filter((name) => typeof name === "string") : [];
  } catch {
    return [];  // storage blocked, or not ours to read
  }
}

function store(names) {
  try {
    localStorage.setItem(STORAGE_KEY, JSON.stringify(names));
  } catch {
    // Without storage the list lasts as long as the page.
  }
}

export function remember(name) {
  store([name, ...recentNames().filter((other) => other !== name)].slice(0, KEEP));
}

export function forgetAll() {
  store([]);
}

// Renders the list as one button a name; `onPick` gets the name clicked.
export function showRecent(list, emptyNote, onPick) {
  const names = recentNames();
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
