// The page's work in progress, kept in local storage soon after every change
// and at once when the page is left, so that a reload or a closed tab loses
// nothing; read back when the page opens.
import { MEALS } from "./plan.js";
import { readStored, store } from "./storage.js";

const STORAGE_KEY = "writejson10.draft";
// Typing writes the draft once it pauses, not on every key.
const PAUSE_MS = 400;

let pending = null;
let timer = 0;

// `draft` makes the draft when it is written.
export function keepDraft(draft) {
  pending = draft;
  clearTimeout(timer);
  timer = setTimeout(writeDraft, PAUSE_MS);
}

// What the page holds now is what is kept: nothing to write.
export function draftKept() {
  clearTimeout(timer);
  pending = null;
}

export function writeDraft() {
  clearTimeout(timer);
  if (pending !== null) store(STORAGE_KEY, pending());
  pending = null;
}

window.addEventListener("pagehide", writeDraft);
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "hidden") writeDraft();
});

const isText = (value) => typeof value === "string";
const isRow = (row) => isText(row?.key) && isText(row?.weight);

// The kept draft, or null when there is none or it is not one of ours.
export function readDraft() {
  const draft = readStored(STORAGE_KEY);
  const rowsFit = MEALS.every((meal) => Array.isArray(draft?.rows?.[meal]) && draft.rows[meal].every(isRow));
  if (!rowsFit || !isText(draft.menu) || !isText(draft.name) || !isText(draft.clean)) return null;
  const openFits = draft.open === null ||
    (isText(draft.open?.name) && Array.isArray(draft.open.lines) && draft.open.lines.every(isText));
  return openFits ? draft : null;
}
