// Checks every language table against English at once, so a table with a dropped key, an empty text or a
// mangled placeholder fails here instead of showing a half-translated screen.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { LANGUAGE_CODES } from './index';
import languages from './languages.json';

const here = dirname(fileURLToPath(import.meta.url));
const read = (file: string): Record<string, unknown> => JSON.parse(readFileSync(join(here, file), 'utf8'));

const en = read('en.json') as Record<string, string>;
const tableFiles = readdirSync(here).filter((f) => f.endsWith('.json') && f !== 'languages.json');
const tables = tableFiles.map((file) => [file.replace(/\.json$/, ''), read(file)] as const);
const placeholdersOf = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('language tables', () => {
  it('has one table for each code of the language menu, and no other', () => {
    const menuCodes = languages.map((l) => l.code);
    expect(new Set(menuCodes).size).toBe(60);
    expect(tables.map(([code]) => code).sort()).toEqual([...menuCodes].sort());
    expect([...LANGUAGE_CODES].sort()).toEqual([...menuCodes].sort());
  });

  it.each(tables)('%s: same keys as English, every text filled, same placeholders', (code, table) => {
    const problems: string[] = [];
    const missing = Object.keys(en).filter((k) => !(k in table));
    const extra = Object.keys(table).filter((k) => !(k in en));
    if (missing.length) problems.push(`missing: ${missing.join(', ')}`);
    if (extra.length) problems.push(`not in English: ${extra.join(', ')}`);
    for (const [key, english] of Object.entries(en)) {
      const text = table[key];
      if (typeof text !== 'string' || text.trim() === '') {
        if (key in table) problems.push(`${key}: empty or not text`);
        continue;
      }
      const want = placeholdersOf(english);
      const got = placeholdersOf(text);
      if (want.join() !== got.join()) problems.push(`${key}: placeholders ${got.join() || 'none'}, want ${want.join() || 'none'}`);
    }
    expect(problems, code).toEqual([]);
  });

  it('keeps the product name in every language', () => {
    const withName = Object.entries(en)
      .filter(([, text]) => text.includes('Kelvara'))
      .map(([key]) => key);
    for (const [code, table] of tables) {
      for (const key of withName) expect(String(table[key]), `${code}.${key}`).toContain('Kelvara');
    }
  });
});
