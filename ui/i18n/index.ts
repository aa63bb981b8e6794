// Text lookup for every UI string. Each language is one flat JSON table in this folder (key -> text);
// English is complete and every other table falls back to it key by key, so a table that is missing, partial
// or carries a blank text never shows the user anything but a real sentence. Only English is built in; the
// others load on demand (`loadLanguage`).

import en from './en.json';

export const LANGUAGE_CODES = [
  'en',
  'zh',
  'ja',
  'de',
  'fr',
  'ko',
  'es',
  'it',
  'pt',
  'ru',
  'nl',
  'sv',
  'ar',
  'da',
  'fi',
  'no',
  'tr',
  'pl',
  'th',
  'vi',
  'id',
  'ms',
  'el',
  'hu',
  'cs',
  'ro',
  'uk',
  'hr',
  'sk',
  'ca',
  'he',
  'hi',
  'bg',
  'et',
  'lv',
  'lt',
  'sl',
  'sr',
  'is',
  'ga',
  'sq',
  'mk',
  'sw',
  'cy',
  'lb',
  'af',
  'tl',
  'ta',
  'te',
  'eu',
  'gl',
  'mt',
  'bn',
  'gu',
  'kn',
  'ml',
  'mr',
  'or',
  'pa',
  'ur',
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

type TableModule = { default: unknown } | unknown;

/** Each table file by code; a code is not a key here when its file is missing. */
export function tableLoadersByCode(files: Record<string, () => Promise<TableModule>>): Map<string, () => Promise<TableModule>> {
  const byCode = new Map<string, () => Promise<TableModule>>();
  for (const [file, load] of Object.entries(files)) {
    const code = /([^/\\]+)\.json$/.exec(file)?.[1];
    if (code && (LANGUAGE_CODES as readonly string[]).includes(code)) byCode.set(code, load);
  }
  return byCode;
}

// English travels in the main chunk; every other table is a chunk of its own, fetched when first needed.
// languages.json is the language menu's list, not a text table.
const loaders = tableLoadersByCode(import.meta.glob(['./*.json', '!./languages.json', '!./en.json']));
const tables = new Map<string, TextTable>([['en', onlyTexts(en)]]);
const loading = new Map<string, Promise<void>>();
let current: string = 'en';

export function isKnownLanguage(code: string): boolean {
  return (LANGUAGE_CODES as readonly string[]).includes(code);
}

/** Whether `code`'s table is at hand, so that `setLanguage` shows it at once. */
export function isLanguageLoaded(code: string): boolean {
  return tables.has(code);
}

/**
 * Fetches `code`'s table once. A code without a table file gets an empty one (English throughout); an
 * unknown code does nothing. A failed fetch rejects and may be tried again.
 */
export function loadLanguage(code: string): Promise<void> {
  if (!isKnownLanguage(code) || tables.has(code)) return Promise.resolve();
  const running = loading.get(code);
  if (running) return running;
  const load = loaders.get(code);
  const request = (load ? load() : Promise.resolve({})).then(
    (mod) => {
      const raw = mod && typeof mod === 'object' && 'default' in mod ? (mod as { default: unknown }).default : mod;
      tables.set(code, onlyTexts(raw));
      loading.delete(code);
    },
    (err: unknown) => {
      loading.delete(code);
      throw err;
    },
  );
  loading.set(code, request);
  return request;
}

export function getLanguage(): string {
  return current;
}

/**
 * Makes `code` the current language; a code outside the table is ignored. Load it first with
 * `loadLanguage`: until its table arrives, texts show in English.
 */
export function setLanguage(code: string): void {
  if (isKnownLanguage(code)) current = code;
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

// The platform the texts name: a key whose text speaks of a macOS facility (Finder, Quick Look, the App
// Sandbox) has a `<key>_linux` twin for the Linux build. Fixed when the UI is built; tests may switch it.
export type TextPlatform = 'macos' | 'linux';
declare const __KELVARA_PLATFORM__: string | undefined;
let platform: TextPlatform = typeof __KELVARA_PLATFORM__ !== 'undefined' && __KELVARA_PLATFORM__ === 'macos' ? 'macos' : 'linux';
const PLATFORM_SUFFIX = '_linux';

export function getTextPlatform(): TextPlatform {
  return platform;
}

export function setTextPlatform(next: TextPlatform): void {
  platform = next;
}

/** The key whose text is shown for `key` on the current platform. */
function platformKey(key: string): string {
  if (platform !== 'linux' || key.endsWith(PLATFORM_SUFFIX)) return key;
  const variant = key + PLATFORM_SUFFIX;
  return variant in en ? variant : key;
}

/** The text for `key` in the current language, else in English, else the key itself. */
export function translate(key: TextKey | (string & {}), values?: TextValues): string {
  const shown = platformKey(key);
  const text = lookup(current, shown) ?? lookup('en', shown) ?? key;
  return fillPlaceholders(text, values);
}

/** The language the UI starts in for a system language tag such as "pt-BR": its base code if known. */
export function languageFromTag(tag: string | null | undefined): string | undefined {
  if (!tag) return undefined;
  const base = tag.split('-')[0].toLowerCase();
  return isKnownLanguage(base) ? base : undefined;
}

/** Start-up detection: the web view's preferred language, when it is one of ours. */
export function detectSystemLanguage(tag: string | undefined = globalThis.navigator?.language): void {
  const code = languageFromTag(tag);
  if (code) setLanguage(code);
}
