import { afterEach, describe, expect, it } from 'vitest';
import { loadLanguage, setLanguage } from '../i18n';
import { fileNode as node } from '../test/fakeBackend';
import { countPhrase, displayName, formatDateTime, formatSize, freePercent, percentOneDecimal } from './format';
import { FolderScheme, schemeFor, typeColor, TypeSchemes } from './theme';

afterEach(() => setLanguage('en'));

describe('formatSize', () => {
  it.each<[unknown, string, string?]>([
    [0, '0\u00a0B'],
    [-5, '0\u00a0B'],
    [Number.NaN, '0\u00a0B'],
    [undefined, '0\u00a0B'],
    [null, '0\u00a0B'],
    ['12', '0\u00a0B'],
    [Infinity, '0\u00a0B'],
    [512, '512\u00a0B'],
    [999, '999\u00a0B'],
    [1000, '1\u00a0KB'],
    [1234, '1.23\u00a0KB'],
    [1536000, '1.54\u00a0MB'],
    [1536000, '1,54\u00a0MB', 'de'],
    [2500000000, '2.5\u00a0GB'],
    [999999, '1,000\u00a0KB'],
    [1e6, '1\u00a0MB'],
    [1e9, '1\u00a0GB'],
    [1e12, '1\u00a0TB'],
    [1e15, '1\u00a0PB'],
    [1e18, '1,000\u00a0PB'],
    [1536000, '1,54\u00a0MB', 'fr'],
    [999999, '1\u202f000\u00a0KB', 'fr'],
  ])('%s bytes -> %s (%s)', (bytes, expected, language = 'en') => {
    expect(formatSize(bytes as number, language)).toBe(expected);
  });

  it('follows the UI language by default', async () => {
    await loadLanguage('de');
    setLanguage('de');
    expect(formatSize(1536000)).toBe('1,54\u00a0MB');
  });

  it('survives a language code the number formatter does not know', () => {
    expect(formatSize(1234, 'not a locale!')).toBe('1.23\u00a0KB');
  });
});

describe('formatDateTime', () => {
  it.each([0, null, undefined, Number.NaN, 8.64e15 + 1])('gives nothing for %s', (value) => {
    expect(formatDateTime(value as number)).toBeUndefined();
  });

  it('reads milliseconds: a file touched now shows this year, a value in seconds lands in 1970', () => {
    const now = Date.now();
    expect(formatDateTime(now, 'en-US')).toContain(String(new Date(now).getFullYear()));
    expect(formatDateTime(Math.floor(now / 1000), 'en-US')).toMatch(/19(69|70)/);
  });

  it('writes month name, day, year and seconds', () => {
    const text = formatDateTime(new Date(2025, 2, 5, 21, 7, 3).getTime(), 'en-US');
    expect(text).toMatch(/^Mar\u00a05,\u00a02025,\u00a009:07:03\sPM$/);
  });
});

describe('displayName', () => {
  it.each([
    ['/[System Overhead]', '[System Overhead]', 'Unscanned Space & System Overhead'],
    ['/Users/a/[Other]', '[Other]', 'Other'],
    ['/Users/[Other]/b', 'b', 'b'],
    ['/Users/a/[System Overhead]', '[System Overhead]', '[System Overhead]'],
    ['/Users/a/photo.jpg', 'photo.jpg', 'photo.jpg'],
  ])('%s', (path, name, expected) => {
    expect(displayName(node({ path, name }))).toBe(expected);
  });
});

describe('count phrase', () => {
  it.each([
    [0, 0, undefined],
    [1, 0, '1 folder'],
    [0, 1, '1 file'],
    [2, 1, '2 folders, 1 file'],
    [1, 12345, '1 folder, 12,345 files'],
    [null, 3, '3 files'],
  ])('%s folders, %s files', (d, f, expected) => {
    expect(countPhrase(node({ dir_count: d, file_count: f }), ', ', 'en-US')).toBe(expected);
  });

  it('joins with a bullet for the sidebar', () => {
    expect(countPhrase(node({ dir_count: 2, file_count: 3 }), ' • ', 'en-US')).toBe('2 folders • 3 files');
  });
});

describe('colours', () => {
  it('paints folders with the folder scheme whatever their type, unknown file types as Other', () => {
    expect(schemeFor(node({ is_dir: true, file_type: 'Folder' }))).toBe(FolderScheme);
    expect(schemeFor(node({ is_dir: true, file_type: 'Video' }))).toBe(FolderScheme);
    expect(schemeFor(node({ file_type: 'Video' }))).toBe(TypeSchemes.Video);
    expect(schemeFor(node({ file_type: 'Spreadsheet' }))).toBe(TypeSchemes.Other);
    expect(schemeFor(node({ file_type: 'toString' }))).toBe(TypeSchemes.Other);
  });

  it('writes scheme opacities as alpha bytes', () => {
    expect(TypeSchemes.Audio).toEqual({ bg: '#6366f159', border: '#6366f18c', label: '#6366f1' });
    expect(FolderScheme).toEqual({ bg: '#6366f11f', border: '#6366f14d', label: '#6366f1' });
  });

  it.each([
    ['Code', '#10b981'],
    ['Folder', '#6b7280'],
    ['constructor', '#6b7280'],
    [undefined, '#6b7280'],
  ])('type colour of %s', (type, colour) => {
    expect(typeColor(type)).toBe(colour);
  });
});

describe('percentages', () => {
  it.each([
    [0, 0, '0'],
    [5, 0, '0'],
    [0, 10, '0.0'],
    [1, 8, '12.5'],
    [10, 10, '100.0'],
  ])('%s of %s', (part, total, expected) => {
    expect(percentOneDecimal(part, total)).toBe(expected);
  });

  it.each([
    [{ total: 0, available: 0 }, 0],
    [{ total: 500e9, available: 200e9 }, 40],
    [{ total: 3, available: 2 }, 67],
  ])('free share of %o', (stats, expected) => {
    expect(freePercent(stats)).toBe(expected);
  });
});
