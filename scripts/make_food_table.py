#!/usr/bin/env python3
"""Turns the food table (a JSON array of {"name", "kcal", "protein", "fat",
"carbs", "fibre"} per 100 g, one object a food) into the compact form the
page fetches: one list per column, each name once, the same numbers.

    scripts/make_food_table.py FOODS.json dist/foods/foods.json

Checks that every food comes back unchanged from the written file, and prints
the sizes and SHA-256 of both files.
"""
import hashlib
import json
import sys

COLUMNS = ("kcal", "protein", "fat", "carbs", "fibre")
SOURCE = ("U.S. Department of Agriculture, Agricultural Research Service. FoodData Central: "
          "National Nutrient Database for Standard Reference, Release 28 (May 2016), on which "
          "FoodData Central's SR Legacy is based; public domain. Values per 100 g edible portion; "
          "carbs is carbohydrate by difference (fibre included). See PROVENANCE.md.")


def compact(foods):
    table = {"source": SOURCE, "name": [food["name"] for food in foods]}
    for column in COLUMNS:
        table[column] = [food[column] for food in foods]
    return table


def rows(table):
    return [dict(name=name, **{column: table[column][i] for column in COLUMNS})
            for i, name in enumerate(table["name"])]


def main(source_path, target_path):
    with open(source_path, "rb") as source:
        raw = source.read()
    foods = json.loads(raw)
    if len({food["name"] for food in foods}) != len(foods):
        sys.exit("make_food_table: names are not unique")
    text = json.dumps(compact(foods), ensure_ascii=False, separators=(",", ":")) + "\n"
    if rows(json.loads(text)) != foods:
        sys.exit("make_food_table: the compact form does not give the foods back")
    with open(target_path, "w", encoding="utf-8", newline="\n") as target:
        target.write(text)
    for path, data in ((source_path, raw), (target_path, text.encode())):
        print(f"{path}: {len(data):,} bytes, sha256 {hashlib.sha256(data).hexdigest()}")
    print(f"{len(foods):,} foods")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
