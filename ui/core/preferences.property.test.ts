// Whatever the store holds under the UI's keys (an older version's values, hand edits, damage), reading it
// gives a usable setting and never throws.
import fc from 'fast-check';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { LANGUAGE_CODES } from '../i18n';
import { crashReportFilter, REPORTED_ERRORS_KEY } from './crashReportFilter';
import { initialActiveLanguage, PREF_KEYS, readAutoUpdate, readIncludeBeta, readSkipSternWarning, readViewMode } from './preferences';
import { DEFAULT_MIN_SIZE_IDX, MIN_SIZE_STORAGE_KEY, minSizeSteps, parseMinSizeIdx } from './state/duplicates';

// Texts a store may plausibly hold: anything, the values of other keys, numbers, JSON of every shape.
const storedText = fc.oneof(
  fc.string({ unit: 'binary' }),
  fc.constantFrom('', ' ', 'true', 'false', 'TRUE', 'null', 'undefined', 'list', 'treemap ', 'en', 'de-DE', '__proto__'),
  fc.integer().map(String),
  fc.double().map(String),
  fc.jsonValue().map((v) => JSON.stringify(v)),
);
const storedOrMissing = fc.option(storedText, { nil: null });

function fill(values: Record<string, string | null>) {
  localStorage.clear();
  for (const [key, value] of Object.entries(values)) if (value !== null) localStorage.setItem(key, value);
}

afterEach(() => vi.restoreAllMocks());

describe('stored settings as the UI reads them', () => {
  test('every reader gives a value of its kind, the default when the text is not one of its own', () => {
    fc.assert(
      fc.property(
        fc.record({
          viewMode: storedOrMissing,
          language: storedOrMissing,
          skip: storedOrMissing,
          autoUpdate: storedOrMissing,
          includeBeta: storedOrMissing,
          minSize: storedOrMissing,
        }),
        fc.constantFrom(...LANGUAGE_CODES),
        (s, detected) => {
          fill({
            [PREF_KEYS.viewMode]: s.viewMode,
            [PREF_KEYS.language]: s.language,
            [PREF_KEYS.skipSternWarning]: s.skip,
            [PREF_KEYS.autoUpdate]: s.autoUpdate,
            [PREF_KEYS.includeBeta]: s.includeBeta,
            [MIN_SIZE_STORAGE_KEY]: s.minSize,
          });
          expect(['column', 'list', 'treemap', 'sunburst']).toContain(readViewMode());
          expect(readSkipSternWarning()).toBe(s.skip === 'true');
          expect(readAutoUpdate()).toBe(s.autoUpdate !== 'false');
          expect(readIncludeBeta()).toBe(s.includeBeta === 'true');
          const language = initialActiveLanguage(detected);
          expect(language).toBe(s.language ? s.language : detected);
          const idx = parseMinSizeIdx(localStorage.getItem(MIN_SIZE_STORAGE_KEY));
          expect(Number.isInteger(idx) && idx >= 0 && idx < minSizeSteps.length).toBe(true);
          if (s.minSize === null) expect(idx).toBe(DEFAULT_MIN_SIZE_IDX);
        },
      ),
    );
  });

  test('a store that refuses every access reads as the defaults', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    expect(readViewMode()).toBe('column');
    expect(readAutoUpdate()).toBe(true);
    expect(readIncludeBeta()).toBe(false);
    expect(initialActiveLanguage('de')).toBe('de');
    expect(crashReportFilter({ message: 'boom' }, { storage: () => localStorage, version: '1' })).toBe(true);
  });

  test('the register of reported errors: any stored text, the event is sent at most once and the register is rewritten clean', () => {
    const entry = fc.oneof(fc.jsonValue(), fc.record({ version: fc.constantFrom('1', '2'), timestamp: fc.integer() }));
    const register = fc.oneof(
      storedText,
      fc.dictionary(fc.oneof(fc.string(), fc.constantFrom('__proto__', 'constructor', 'Error:boom')), entry).map((d) => JSON.stringify(d)),
    );
    fc.assert(
      fc.property(register, fc.string(), (stored, message) => {
        fill({ [REPORTED_ERRORS_KEY]: stored });
        const env = { storage: () => localStorage, version: '2', now: () => 7 };
        const first = crashReportFilter({ message }, env);
        const second = crashReportFilter({ message }, env);
        if (message === '') {
          expect([first, second]).toEqual([true, true]);
          return;
        }
        expect(second).toBe(false);
        const written: unknown = JSON.parse(localStorage.getItem(REPORTED_ERRORS_KEY)!);
        expect(written !== null && typeof written === 'object' && !Array.isArray(written)).toBe(true);
        for (const value of Object.values(written as Record<string, unknown>)) {
          expect(value).toMatchObject({ version: '2' });
        }
      }),
    );
  });
});
