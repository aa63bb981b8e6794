// Text lookup for every UI string. Each language is one flat JSON table in this folder (key -> text);
// English is complete and every other table falls back to it key by key, so a table that is missing, partial
// or carries a blank text never shows the user anything but a real sentence.

import en from './en.json';

export const LANGUAGE_CODES = [
  'en', 'zh', 'ja', 'de', 'fr', 'ko', 'es', 'it', 'pt', 'ru', 'nl', 'sv', 'ar', 'da', 'fi', 'no', 'tr', 'pl', 'th',
  'vi', 'id', 'ms', 'el', 'hu', 'cs', 'ro', 'uk', 'hr', 'sk', 'ca', 'he', 'hi', 'bg', 'et', 'lv', 'lt', 'sl', 'sr',
  'is', 'ga', 'sq', 'mk', 'sw', 'cy', 'lb', 'af', 'tl', 'ta', 'te', 'eu', 'gl', 'mt', 'bn', 'gu', 'kn', 'ml', 'mr',
  'or', 'pa', 'ur',
] as const;

export type LanguageCode = (typeof LANGUAGE_CODES)[number];
export type TextKey = keyof typeof en;
export type TextTable = Readonly<Record<string, string>>;
export type TextValues = Readonly<Record<string, string | number>>;

function onlyTexts(raw: unknown): Record<string, string> {
  const table: Record<string, string> = {};
  if (raw && typeof raw === 'object' && !Array.isArray(raw)) {
    for (const [key, value] of Object.entries(raw as Record<string, unknown>)) {
      if (typeof value === 'string') table[key] = value;
    }
  }
  return table;
}

/** Builds the code -> table map: every known code is present, with an empty table when no file exists. */
export function buildTables(files: Record<string, unknown>): Map<string, TextTable> {
  const byCode = new Map<string, TextTable>();
  for (const code of LANGUAGE_CODES) byCode.set(code, {});
  for (const [file, mod] of Object.entries(files)) {
    const code = /([^/\\]+)\.json$/.exec(file)?.[1];
    if (!code || !byCode.has(code)) continue;
    const raw = mod && typeof mod === 'object' && 'default' in mod ? (mod as { default: unknown }).default : mod;
    byCode.set(code, onlyTexts(raw));
  }
  byCode.set('en', onlyTexts(en));
  return byCode;
}

// languages.json is the language menu's list, not a text table.
const tables = buildTables(import.meta.glob(['./*.json', '!./languages.json'], { eager: true }));
let current: string = 'en';

export function isKnownLanguage(code: string): boolean {
  return tables.has(code);
}

export function getLanguage(): string {
  return current;
}

/** Makes `code` the current language; a code outside the table is ignored. */
export function setLanguage(code: string): void {
  if (tables.has(code)) current = code;
}

/**
 * Fills each `{name}` placeholder once with its value. Only placeholders of the template itself are
 * replaced, so a value that happens to contain `{other}` or `$&` is inserted exactly as given.
 */
export function fillPlaceholders(template: string, values?: TextValues): string {
  if (!values) return template;
  const spots: { at: number; length: number; text: string }[] = [];
  for (const [name, value] of Object.entries(values)) {
    const token = `{${name}}`;
    const at = template.indexOf(token);
    if (at >= 0) spots.push({ at, length: token.length, text: String(value) });
  }
  spots.sort((a, b) => a.at - b.at);
  let out = '';
  let from = 0;
  for (const spot of spots) {
    out += template.slice(from, spot.at) + spot.text;
    from = spot.at + spot.length;
  }
  return out + template.slice(from);
}

function lookup(code: string, key: string): string | undefined {
  const text = tables.get(code)?.[key];
  return text ? text : undefined;
}

/** The text for `key` in the current language, else in English, else the key itself. */
export function translate(key: TextKey | (string & {}), values?: TextValues): string {
  const text = lookup(current, key) ?? lookup('en', key) ?? key;
  return fillPlaceholders(text, values);
}

/** The language the UI starts in for a system language tag such as "pt-BR": its base code if known. */
export function languageFromTag(tag: string | null | undefined): string | undefined {
  if (!tag) return undefined;
  const base = tag.split('-')[0].toLowerCase();
  return tables.has(base) ? base : undefined;
}

/** Start-up detection: the web view's preferred language, when it is one of ours. */
export function detectSystemLanguage(tag: string | undefined = globalThis.navigator?.language): void {
  const code = languageFromTag(tag);
  if (code) setLanguage(code);
}
