'use strict';
// The two plan channels as the benchmark's peers speak them, whatever carries
// the frames: the load channel reads the plan file per request; a save writes
// a temporary file through a 4096-byte buffer, syncs it and renames it.
//
// A channel is made per connection from `{ sendText(text), end() }` and
// gives the function that takes each whole message.

const fs = require('fs');

// The plan store: shared by every connection of this one process.
const store = {
  planDirectory: 'variety-diets',
  menu: '',
  current() {
    if (this.menu === 'n') this.planDirectory = 'normal-diets';
    return this.planDirectory;
  },
};

const validPlanName = (name) => !/[/\\\0]/.test(name);

// A member whose key matches `key` apart from ASCII letter case.
function member(object, key) {
  const want = key.toLowerCase();
  let found;
  for (const k of Object.keys(object)) if (k.toLowerCase() === want) found = object[k];
  return found;
}

const syntaxFailure = Symbol('syntax failure');
function parse(payload) {
  try {
    return JSON.parse(payload);
  } catch {
    return syntaxFailure;
  }
}

// undefined: syntax failure; {value, ok}: what a text member gave and whether
// the types fit.
function decodeTextMember(payload, key) {
  const parsed = parse(payload);
  if (parsed === syntaxFailure) return undefined;
  if (parsed === null) return { value: undefined, ok: true };
  if (typeof parsed !== 'object' || Array.isArray(parsed)) return { value: undefined, ok: false };
  const value = member(parsed, key);
  if (value === undefined || value === null) return { value: undefined, ok: true };
  if (typeof value !== 'string') return { value: undefined, ok: false };
  return { value, ok: true };
}

// The exact single-precision value, to two decimals, halves to even.
function weightText(weight) {
  const negative = weight < 0 || Object.is(weight, -0);
  const exact = Math.abs(weight).toFixed(100).replace(/0+$/, '');
  const [whole, fraction = ''] = exact.split('.');
  const digits = (fraction + '000').slice(0, 3);
  let cents = BigInt(whole) * 100n + BigInt(digits.slice(0, 2));
  const rest = fraction.slice(2);
  const half = rest.length > 0 && (rest[0] > '5' || (rest[0] === '5' && /[1-9]/.test(rest.slice(1))));
  const tie = rest[0] === '5' && !/[1-9]/.test(rest.slice(1));
  if (half || (tie && cents % 2n === 1n)) cents += 1n;
  const text = `${cents / 100n}.${String(cents % 100n).padStart(2, '0')}`;
  return (negative ? '-' : '') + text;
}

// A meal list's lines, or undefined when the list ends the channel.
function mealBlock(header, payload) {
  const parsed = parse(payload);
  if (parsed === syntaxFailure) return undefined;
  if (parsed === null) return [header];
  if (!Array.isArray(parsed)) return undefined;
  const lines = [header];
  for (const element of parsed) {
    if (element !== null && (typeof element !== 'object' || Array.isArray(element))) return undefined;
    const item = element || {};
    const key = member(item, 'ItemKey');
    const weight = member(item, 'GmWt_1');
    if (key !== undefined && key !== null && typeof key !== 'string') return undefined;
    if (weight !== undefined && weight !== null && typeof weight !== 'number') return undefined;
    lines.push(`${key ?? ''}:${weightText(Math.fround(weight ?? 0))}`);
  }
  return lines;
}

function writePlan(path, lines) {
  const text = Buffer.from(lines.map((line) => line + '\n').join(''));
  const temporary = `${path}.${process.pid}.${Math.random().toString(36).slice(2)}.tmp`;
  let fd;
  try {
    fd = fs.openSync(temporary, 'wx', 0o755);
    for (let at = 0; at < text.length; at += 4096) fs.writeSync(fd, text, at, Math.min(4096, text.length - at));
    fs.fsyncSync(fd);
    fs.closeSync(fd);
    fd = undefined;
    fs.renameSync(temporary, path);
  } catch {
    if (fd !== undefined) fs.closeSync(fd);
    try {
      fs.unlinkSync(temporary);
    } catch {}
  }
}

function readPlanLines(path) {
  let bytes;
  try {
    bytes = fs.readFileSync(path);
  } catch {
    return [];
  }
  const lines = [];
  let start = 0;
  while (start < bytes.length) {
    let end = bytes.indexOf(0x0a, start);
    const last = end < 0;
    if (last) end = bytes.length;
    let lineEnd = end;
    if (lineEnd > start && bytes[lineEnd - 1] === 0x0d) lineEnd -= 1;
    if (end - start > 65535) break;
    lines.push(bytes.toString('utf8', start, lineEnd));
    start = end + 1;
  }
  return lines;
}

const escapes = { '"': '\\"', '\\': '\\\\', '\n': '\\n', '\r': '\\r', '\t': '\\t' };
function encodeLineList(lines) {
  const strings = lines.map(
    (line) =>
      '"' +
      line.replace(/["\\\u0000-\u001f<>&\u2028\u2029]/g, (c) =>
        escapes[c] ?? '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'),
      ) +
      '"',
  );
  return `[${strings.join(',')}]\n`;
}

function loadChannel(connection) {
  let planName = '';
  return (data) => {
    const name = decodeTextMember(data, 'Greeting');
    if (!name || !name.ok) return connection.end();
    if (name.value !== undefined) planName = name.value;
    const directory = store.current();
    const lines = validPlanName(planName) ? readPlanLines(`${directory}/${planName}.txt`) : [];
    connection.sendText(encodeLineList(lines));
  };
}

const meals = ['breakfast', 'morning', 'lunch', 'afternoon', 'dinner'];

function saveChannel(connection) {
  let planName = '';
  let step = 0;
  let lines = [];
  return (data) => {
    if (step === 0) {
      const menu = decodeTextMember(data, 'Menu');
      if (!menu) return connection.end();
      if (menu.value !== undefined) store.menu = menu.value;
      if (!menu.ok) return connection.end();
    } else if (step === 1) {
      const name = decodeTextMember(data, 'Greeting');
      if (!name || !name.ok) return connection.end();
      if (name.value !== undefined) planName = name.value;
    } else {
      const block = mealBlock(meals[step - 2], data);
      if (!block) return connection.end();
      lines = lines.concat(block);
    }
    step += 1;
    if (step < 7) return;
    const directory = store.current();
    if (validPlanName(planName)) writePlan(`${directory}/${planName}.txt`, lines);
    step = 0;
    lines = [];
  };
}

// By request path.
const channels = { '/socket': saveChannel, '/socket2': loadChannel };

module.exports = { channels };
