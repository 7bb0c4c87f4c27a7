// Questions in a modal dialog, so that a person confirms what cannot be
// taken back. The dialog's own Escape and Cancel give the safe answer.

const dialog = document.getElementById("ask");

// Resolves with true when the person picks `yes`, false otherwise.
export function ask({ title, text, yes, no = "Cancel" }) {
  document.getElementById("ask-title").textContent = title;
  document.getElementById("ask-text").textContent = text;
  document.getElementById("ask-yes").textContent = yes;
  document.getElementById("ask-cancel").textContent = no;
  return answer(dialog).then((value) => value === "yes");
}

// Opens a dialog whose buttons close it with their value; resolves with it.
export function answer(modal) {
  modal.returnValue = "";
  modal.showModal();
  return new Promise((resolve) => {
    modal.addEventListener("close", () => resolve(modal.returnValue), { once: true });
  });
}
