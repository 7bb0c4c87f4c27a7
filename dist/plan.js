// A day's plan as the two plan channels see it: seven messages out, lines back.
// Nothing here touches the page or the network.

export const MEALS = ["breakfast", "morning", "lunch", "afternoon", "dinner"];

// The seven messages of one save, in the order the server reads them.
// `meals` maps each meal to a list of {key, weight} with weight a number.
export function planMessages(menu, name, meals) {
  return [
    JSON.stringify({ Menu: menu }),
    JSON.stringify({ Greeting: name }),
    ...MEALS.map((meal) =>
      JSON.stringify((meals[meal] ?? []).map((item) => ({ ItemKey: item.key, GmWt_1: item.weight })))),
  ];
}

// Turns a saved plan's lines back into meals of {key, weight} (weight as its
// text, e.g. "150.00"). Headers must come in their fixed order: an item whose
// key is "lunch" reads back as "lunch:…", so a bare line is a header only where
// the next header is due. An item line splits at its last ":" because keys
// may hold colons but weights never do. Lines that fit nowhere are dropped.
export function planFromLines(lines) {
  const meals = Object.fromEntries(MEALS.map((meal) => [meal, []]));
  let next = 0;
  let current = null;
  for (const line of lines) {
    if (next < MEALS.length && line === MEALS[next]) {
      current = meals[MEALS[next]];
      next += 1;
      continue;
    }
    const colon = line.lastIndexOf(":");
    if (current && colon >= 0) {
      current.push({ key: line.slice(0, colon), weight: line.slice(colon + 1) });
    }
  }
  return meals;
}

export function isHeaderLine(line) {
  return MEALS.includes(line);
}

// A plan is kept in a file named after it with ".txt" added, and file
// systems take at most 255 bytes in a name.
export const MAX_NAME_BYTES = 251;

// The server silently writes nothing for these names, so refuse them here.
export function planNameProblem(name) {
  if (name === "") return "Give the plan a name.";
  if (/[\/\\\0]/.test(name)) {
    return "A plan name cannot contain “/”, “\\” or a NUL character: the server would not save it.";
  }
  const bytes = new TextEncoder().encode(name).length;
  if (bytes > MAX_NAME_BYTES) {
    return `This name is too long: a plan name may take at most ${MAX_NAME_BYTES} bytes (a letter without ` +
      `accent takes one, other characters two to four), and this one takes ${bytes}. The server keeps each ` +
      "plan in a file named after it, and file systems allow no longer names.";
  }
  return null;
}

// The server writes two decimals of the weight as a 32-bit float, so a weight
// under 0.005 g is saved as 0.00 (0.005 itself is stored a little below).
export function weightRoundsToZero(grams) {
  return grams > 0 && Math.fround(grams) < 0.005;
}

// A weight text as the server writes it ("150.00") as a person types it ("150").
export function typedWeight(text) {
  if (text.trim() === "") return "";
  const grams = Number(text);
  return Number.isFinite(grams) ? String(grams) : text;
}

// Whether the lines loaded back are the plan that was sent. The server keeps
// each weight as a 32-bit float with two decimals, so weights match when
// they differ by no more than that rounding.
export function linesMatchPlan(lines, meals) {
  const sent = MEALS.flatMap((meal) => meals[meal] ?? []);
  if (lines.length !== MEALS.length + sent.length) return false;
  const back = planFromLines(lines);
  return MEALS.every((meal) => {
    const want = meals[meal] ?? [];
    const got = back[meal];
    return got.length === want.length &&
      got.every((item, i) => item.key === want[i].key && sameWeight(Number(item.weight), want[i].weight));
  });
}

function sameWeight(text, number) {
  const stored = Math.fround(number);
  return Math.abs(text - stored) <= 0.005 + Math.abs(stored) * 1e-12;
}

// Grams as people read them: at most two decimals, digits grouped.
const gramFormat = new Intl.NumberFormat("en", { maximumFractionDigits: 2 });

export function gramsText(grams) {
  return `${gramFormat.format(grams)} g`;
}

// Each food of the meals once, its grams added up, in name order. Foods are
// the same when their names differ only in case; the first spelling is shown.
export function shoppingList(meals) {
  const foods = new Map();
  for (const item of MEALS.flatMap((meal) => meals[meal] ?? [])) {
    const same = item.key.toLocaleLowerCase();
    const food = foods.get(same) ?? foods.set(same, { key: item.key, grams: 0 }).get(same);
    food.grams += item.weight;
  }
  return [...foods.values()].sort((a, b) => a.key.localeCompare(b.key));
}
