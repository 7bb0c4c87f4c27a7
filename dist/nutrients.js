// What a meal's items add up to, from grams and the food table's values per
// 100 g. Pure: the table comes in, totals go out.
import { NUTRIENTS } from "./food_table.js";

// An item's weight as a number of grams; one that is not a number yet is none.
export function gramsOf(weight) {
  const grams = weight === "" ? 0 : Number(weight);
  return Number.isFinite(grams) ? grams : 0;
}

// What one item gives, or null when its food is not in the table. Fibre is
// null where the table has no value for the food.
export function itemNutrients(table, item) {
  const food = table.find(item.key);
  if (food < 0) return null;
  const per100g = table.per100g(food);
  const share = gramsOf(item.weight) / 100;
  return Object.fromEntries(NUTRIENTS.map((n) => [n, per100g[n] === null ? null : per100g[n] * share]));
}

// Sums of items as typed ({ key, weight }): the five nutrients, how many items
// are not in the table, and how many lack a fibre value.
export function addUp(table, items) {
  const total = { ...Object.fromEntries(NUTRIENTS.map((n) => [n, 0])), unknown: 0, fibreUnknown: 0 };
  for (const item of items) {
    const nutrients = itemNutrients(table, item);
    if (nutrients === null) {
      total.unknown += 1;
      continue;
    }
    for (const n of NUTRIENTS) total[n] += nutrients[n] ?? 0;
    if (nutrients.fibre === null) total.fibreUnknown += 1;
  }
  return total;
}

export function sumOf(totals) {
  const day = { ...Object.fromEntries(NUTRIENTS.map((n) => [n, 0])), unknown: 0, fibreUnknown: 0 };
  for (const total of totals) {
    for (const key of Object.keys(day)) day[key] += total[key];
  }
  return day;
}

const kcalFormat = new Intl.NumberFormat("en", { maximumFractionDigits: 0 });
const gramFormat = new Intl.NumberFormat("en", { minimumFractionDigits: 1, maximumFractionDigits: 1 });

export function kcalText(kcal) {
  return `${kcalFormat.format(kcal)} kcal`;
}

// Grams of a nutrient, to one decimal ("12.3").
export function nutrientText(grams) {
  return gramFormat.format(grams);
}

export function itemsText(count) {
  return count === 1 ? "1 item" : `${count} items`;
}
