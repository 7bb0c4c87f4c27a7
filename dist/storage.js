// Local storage as the page uses it: it may be blocked, full or hold what
// another page left, so a read gives null or an empty list then, and a write
// that fails leaves the page working without it.

export function readStored(key) {
  try {
    return JSON.parse(localStorage.getItem(key));
  } catch {
    return null;
  }
}

export function store(key, value) {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // Without storage the page keeps working; what it keeps lasts as long as the page.
  }
}

export function storedTexts(key) {
  const texts = readStored(key);
  return Array.isArray(texts) ? texts.filter((text) => typeof text === "string") : [];
}
