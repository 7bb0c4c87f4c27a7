// The "Save as…" dialog: a new name for the plan, refused in the dialog when
// the server would not take it.
import { planNameProblem } from "./plan.js";
import { answer } from "./ask.js";
import { setHidden, setText } from "./text.js";

const dialog = document.getElementById("save-as-dialog");
const field = document.getElementById("save-as-name");
const error = document.getElementById("save-as-error");

function showError(text) {
  setText(error, text ?? "");
  setHidden(error, text === null);
  if (text === null) field.removeAttribute("aria-invalid");
  else field.setAttribute("aria-invalid", "true");
}

// A name the server would refuse keeps the dialog open.
dialog.querySelector("form").addEventListener("submit", (event) => {
  if (event.submitter?.value !== "save") return;
  const problem = planNameProblem(field.value.trim());
  showError(problem);
  if (problem !== null) {
    event.preventDefault();
    field.focus();
  }
});

// Resolves with the name given, or null when the person cancels.
export async function askNewName(current) {
  field.value = current;
  showError(null);
  return (await answer(dialog)) === "save" ? field.value.trim() : null;
}
