// The food table shipped beside the page (foods/foods.json): energy and
// nutrients per 100 g of generic foods, one list per column. Looking a food up
// and searching it by words are here; nothing here touches the page.

export const NUTRIENTS = ["kcal", "protein", "fat", "carbs", "fibre"];

// How many names are made searchable in one go, so that no task is long.
const INDEX_CHUNK = 500;

// The words of a text as a search compares them: letters and digits only, in
// lower case. "Rice, white, long-grain" gives rice, white, long, grain.
export function searchWords(text) {
  return text.toLocaleLowerCase().split(/[^\p{L}\p{N}]+/u).filter((word) => word !== "");
}

// Names are the same food when they differ only in case or surrounding space.
function sameName(name) {
  return name.trim().toLocaleLowerCase();
}

export class FoodTable {
  #columns;
  #byName = new Map();
  // " word word word" for each name: a query word matches where " " + word occurs.
  #haystacks = [];
  // For the first one and two letters of every word, the foods with such a
  // word, shorter names first: a search looks only at the foods of its
  // longest word's letters, and its matches come out ranked.
  #byLetters = new Map();
  #last = { query: null, matches: [] };

  constructor(columns) {
    this.#columns = columns;
  }

  // Builds the look-up and search index a chunk at a time between tasks.
  async index() {
    const names = this.#columns.name;
    await inChunks(names.length, (food) => {
      this.#byName.set(sameName(names[food]), food);
      this.#haystacks.push(` ${searchWords(names[food]).join(" ")}`);
    });
    const shortestFirst = [...names.keys()].sort((a, b) => names[a].length - names[b].length || a - b);
    await inChunks(shortestFirst.length, (i) => {
      const food = shortestFirst[i];
      const letters = new Set(this.#haystacks[food].slice(1).split(" ").flatMap((word) => [word[0], word.slice(0, 2)]));
      for (const start of letters) {
        if (!this.#byLetters.has(start)) this.#byLetters.set(start, []);
        this.#byLetters.get(start).push(food);
      }
    });
  }

  get size() {
    return this.#columns.name.length;
  }

  name(food) {
    return this.#columns.name[food];
  }

  // The food a plan's key names, or -1.
  find(key) {
    return this.#byName.get(sameName(key)) ?? -1;
  }

  // { kcal, protein, fat, carbs, fibre } per 100 g; fibre may be null.
  per100g(food) {
    return Object.fromEntries(NUTRIENTS.map((nutrient) => [nutrient, this.#columns[nutrient][food]]));
  }

  // Foods whose words start with every word of the query, in any order: those
  // whose name starts with the first word come first, shorter names before
  // longer ones. Gives at most `limit` foods.
  search(query, limit) {
    const words = searchWords(query);
    if (words.length === 0) return [];
    const asTyped = words.join(" ");
    const needles = words.map((word) => ` ${word}`);
    // Typing on narrows the last query, so only its matches can still match.
    const narrows = this.#last.query !== null && asTyped.startsWith(this.#last.query);
    const longest = words.reduce((a, b) => (b.length > a.length ? b : a));
    const pool = narrows ? this.#last.matches : this.#byLetters.get(longest.slice(0, 2)) ?? [];
    const matches = [];
    for (const food of pool) {
      const haystack = this.#haystacks[food];
      if (needles.every((needle) => haystack.includes(needle))) matches.push(food);
    }
    this.#last = { query: asTyped, matches };
    const first = [];
    const rest = [];
    for (const food of matches) {
      (this.#haystacks[food].startsWith(needles[0]) ? first : rest).push(food);
      if (first.length === limit) break;
    }
    return [...first, ...rest].slice(0, limit);
  }
}

async function inChunks(count, step) {
  for (let start = 0; start < count; start += INDEX_CHUNK) {
    for (let i = start; i < Math.min(count, start + INDEX_CHUNK); i += 1) step(i);
    await new Promise((resolve) => setTimeout(resolve));
  }
}

// Fetches and indexes the table; resolves with a FoodTable, or rejects.
export async function loadFoodTable(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  const columns = await response.json();
  if (!Array.isArray(columns?.name) || !NUTRIENTS.every((n) => columns[n]?.length === columns.name.length)) {
    throw new Error(`${url}: not a food table`);
  }
  const table = new FoodTable(columns);
  await table.index();
  return table;
}
