// Keeps the user's paths, home folder and user name out of every crash report: one pass over the whole
// event just before it leaves. The back end scrubs its reports by the same rules.

export const PATH_PLACEHOLDER = '<path>';
export const USER_PLACEHOLDER = '<user>';

export interface Identity {
  home: string;
  user: string;
}

const isSpace = (c: string) => c === ' ' || c === '\t' || c === '\n' || c === '\r';
const isWordChar = (c: string) => /[A-Za-z0-9_]/.test(c) || c.charCodeAt(0) >= 0x80;
const isQuote = (c: string | undefined) => c === '"' || c === "'" || c === '`';

// A path may begin after these (or at the start): never inside a word, a number or a URL.
const opensPath = (c: string) => isSpace(c) || '([{<=,'.includes(c) || isQuote(c);

function pathStartsAt(s: string, i: number): boolean {
  if (i > 0 && !opensPath(s[i - 1])) return false;
  if (s[i] === '~') return s[i + 1] === '/';
  if (s[i] !== '/') return false;
  // A lone "/" (the root, or a slash between words) says nothing about the user.
  return i + 1 < s.length && !isSpace(s[i + 1]) && s[i + 1] !== '/';
}

// Where an unquoted path ends: a quote or closing bracket, a line end, ";", or ", " / ": " (the separator
// before an error reason). Spaces alone do not end it: folder names have spaces. URLs end at a space.
function pathEnd(s: string, i: number, quote: string | undefined, url: boolean): number {
  for (; i < s.length; i++) {
    const c = s[i];
    if (url && isSpace(c)) return i;
    if (quote) {
      if (c === quote || c === '\n') return i;
      continue;
    }
    if ('\n\r\t"\'`)]}>;'.includes(c)) return i;
    if ((c === ':' || c === ',') && (i + 1 === s.length || s[i + 1] === ' ')) return i;
  }
  return i;
}

function replaceWord(s: string, word: string, by: string): string {
  let out = '';
  let from = 0;
  for (let at = s.indexOf(word); at !== -1; at = s.indexOf(word, at + word.length)) {
    const starts = at === 0 || !isWordChar(s[at - 1]);
    const ends = at + word.length === s.length || !isWordChar(s[at + word.length]);
    if (starts && ends) {
      out += s.slice(from, at) + by;
      from = at + word.length;
    }
  }
  return out + s.slice(from);
}

export function scrubText(text: string, who: Identity): string {
  let out = '';
  for (let i = 0; i < text.length;) {
    const before = i > 0 ? text[i - 1] : undefined;
    const quote = isQuote(before) ? before : undefined;
    if (text.startsWith('file://', i) && (i === 0 || opensPath(text[i - 1]))) {
      out += PATH_PLACEHOLDER;
      i = pathEnd(text, i, quote, true);
      continue;
    }
    if (pathStartsAt(text, i)) {
      out += PATH_PLACEHOLDER;
      i = pathEnd(text, i, quote, false);
      continue;
    }
    out += text[i++];
  }
  if (who.home.length > 1) out = out.split(who.home).join(PATH_PLACEHOLDER);
  // "root" is no one's name, and a common word in error texts.
  if (who.user.length >= 2 && who.user !== 'root') out = replaceWord(out, who.user, USER_PLACEHOLDER);
  return out;
}

/** The last part of a home folder path: the user's login name on Linux. */
export function identityFromHome(home: string): Identity {
  const trimmed = home.replace(/\/+$/, '');
  return { home: trimmed, user: trimmed.slice(trimmed.lastIndexOf('/') + 1) };
}

/**
 * Every string in the value, at any depth; errors become their scrubbed text. Object keys are the SDK's and
 * ours, only values can carry the user's data. Returns a scrubbed copy.
 */
export function scrubDeep<T>(value: T, who: Identity, depth = 0, seen = new WeakSet<object>()): T {
  if (typeof value === 'string') return scrubText(value, who) as T;
  if (value instanceof Error) return scrubText(String(value.stack ?? value), who) as T;
  if (value === null || typeof value !== 'object' || depth > 20) return value;
  if (seen.has(value)) return '[Circular]' as T;
  seen.add(value);
  if (Array.isArray(value)) return value.map((v) => scrubDeep(v, who, depth + 1, seen)) as T;
  if (value instanceof Date || ArrayBuffer.isView(value)) return value;
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(value)) out[k] = scrubDeep(v, who, depth + 1, seen);
  return out as T;
}
