// The status line under the plan: what the last action did, with at most one
// follow-up (Undo, Save when the server is back) as a button beside it.

const status = document.getElementById("status");
const actionButton = document.getElementById("status-action");
let action = null;

actionButton.addEventListener("click", () => {
  const run = action;
  showStatus("");
  run?.();
});

// `kind` is ok, busy, warn or error; `followUp` is { label, run } or null.
export function showStatus(text, kind = "ok", followUp = null) {
  if (text === "" && status.textContent === "" && action === null) return;
  status.textContent = text;
  status.dataset.kind = kind;
  action = followUp?.run ?? null;
  actionButton.textContent = followUp?.label ?? "";
  actionButton.hidden = followUp === null;
}

export function statusKind() {
  return status.textContent === "" ? null : status.dataset.kind;
}
