// The page's work in progress, kept in local storage on every change so that
// a reload or a closed tab loses nothing, and read back when the page opens.
import { MEALS } from "./plan.js";

const STORAGE_KEY = "writejson10.draft";

export function keepDraft(draft) {
  try {
    localStorage.setItem(STORAGE_KEY, JSON.stringify(draft));
  } catch {
    // Without storage the work lasts as long as the page.
  }
}

const isText = (value) => typeof value === "string";
const isRow = (row) => isText(row?.key) && isText(row?.weight);

// The kept draft, or null when there is none or it is not one of ours.
export function readDraft() {
  let draft;
  try {
    draft = JSON.parse(localStorage.getItem(STORAGE_KEY));
  } catch {
    return null;
  }
  const rowsFit = MEALS.every((meal) => Array.isArray(draft?.rows?.[meal]) && draft.rows[meal].every(isRow));
  if (!rowsFit || !isText(draft.menu) || !isText(draft.name) || !isText(draft.clean)) return null;
  const openFits = draft.open === null ||
    (isText(draft.open?.name) && Array.isArray(draft.open.lines) && draft.open.lines.every(isText));
  return openFits ? draft : null;
}
