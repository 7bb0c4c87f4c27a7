// Writes a text only when it differs, so that a keystroke does not make the
// browser lay out again what it did not change.
export function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

export function setHidden(element, hidden) {
  if (element.hidden !== hidden) element.hidden = hidden;
}
