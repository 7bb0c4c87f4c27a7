// The lines of the plan file, on request: the plan as the last load or save
// read it back from the server.
import { isHeaderLine } from "./plan.js";

const panel = document.getElementById("saved-lines");
const title = document.getElementById("saved-lines-title");
const lineList = document.getElementById("lines");

// `plan` is { name, lines }, or null when the page has no plan open.
export function showSavedLines(plan) {
  panel.hidden = plan === null;
  if (plan === null) return;
  title.textContent = `Plan “${plan.name}” as the server keeps it`;
  lineList.replaceChildren(...lineBlocks(plan.lines));
}

// One list per meal header, so a meal's lines stay together on screen.
function lineBlocks(lines) {
  const blocks = [];
  for (const line of lines) {
    if (isHeaderLine(line) || blocks.length === 0) {
      blocks.push(document.createElement("ul"));
      blocks.at(-1).className = "block";
    }
    const item = document.createElement("li");
    item.textContent = line;
    if (isHeaderLine(line)) item.className = "header";
    blocks.at(-1).append(item);
  }
  return blocks;
}
