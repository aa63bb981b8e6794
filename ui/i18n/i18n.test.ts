import { afterEach, describe, expect, it } from 'vitest';
import en from './en.json';
import { fillPlaceholders, getLanguage, getTextPlatform, isLanguageLoaded, LANGUAGE_CODES, languageFromTag, loadLanguage, setLanguage, setTextPlatform, tableLoadersByCode, translate } from './index';

const builtPlatform = getTextPlatform();
afterEach(() => {
  setLanguage('en');
  setTextPlatform(builtPlatform);
});

describe('language registry', () => {
  it('registers all sixty codes in table order, English first', () => {
    expect(LANGUAGE_CODES).toHaveLength(60);
    expect(new Set(LANGUAGE_CODES).size).toBe(60);
    expect(LANGUAGE_CODES[0]).toBe('en');
    expect(LANGUAGE_CODES.at(-1)).toBe('ur');
    for (const code of LANGUAGE_CODES) {
      setLanguage(code);
      expect(getLanguage()).toBe(code);
    }
  });

  it('ignores a code outside the table', () => {
    setLanguage('de');
    setLanguage('nb');
    expect(getLanguage()).toBe('de');
  });

  it('knows a table file by its code and leaves files of unknown codes out', () => {
    const load = async () => ({});
    const byCode = tableLoadersByCode({ './de.json': load, './xx.json': load, 'nested/fr.json': load });
    expect([...byCode.keys()]).toEqual(['de', 'fr']);
  });

  it('has English at hand and loads another table once, when asked', async () => {
    expect(isLanguageLoaded('en')).toBe(true);
    expect(isLanguageLoaded('fi')).toBe(false);
    setLanguage('fi');
    // Until its table arrives, the language shows English rather than keys.
    expect(translate('scan_home')).toBe('Scan Home Directory');
    await Promise.all([loadLanguage('fi'), loadLanguage('fi')]);
    expect(isLanguageLoaded('fi')).toBe(true);
    expect(translate('scan_home')).not.toBe('Scan Home Directory');
    await loadLanguage('xx');
    expect(isLanguageLoaded('xx')).toBe(false);
  });
});

describe('translate', () => {
  it('falls back from the current language to English to the key', async () => {
    await loadLanguage('ur');
    setLanguage('ur');
    expect(translate('no_such_key_anywhere')).toBe('no_such_key_anywhere');
    setLanguage('en');
    expect(translate('scan_home')).toBe('Scan Home Directory');
  });

  it.each([
    ['all three placeholders', 'disk_free_bytes', { free: '200 GB', percent: 40, total: '500 GB' }, '200 GB free (40% free) of 500 GB'],
    ['a placeholder without a value stays', 'disk_free_bytes', { free: '1 B' }, '1 B free ({percent}% free) of {total}'],
    ['braces and dollar signs verbatim', 'confirm_trash_single', { name: 'a{count}$&$1${name}.txt' }, 'Are you sure you want to move "a{count}$&$1${name}.txt" to the Trash?'],
    ['numbers in plain digits', 'items_count', { count: 1234567 }, '1234567 items'],
    ['unused values are ignored', 'item_count', { count: 3 }, '1 item'],
  ])('fills %s', (_label, key, values, expected) => {
    expect(translate(key, values)).toBe(expected);
  });

  it('fills each placeholder once, and never inside an inserted value', () => {
    expect(fillPlaceholders('{a} and {b} and {a}', { a: '{b}', b: 'B' })).toBe('{b} and B and {a}');
  });
});

describe('platform words', () => {
  it('is built for the Linux desktop here', () => {
    expect(builtPlatform).toBe('linux');
  });

  it.each([
    ['reveal_in_finder', 'Show in File Manager', 'Reveal in Finder'],
    ['reveal_in_finder_to_delete', 'Show in File Manager to Delete', 'Reveal in Finder to Delete'],
    ['quick_view', 'Preview', 'Quick View'],
    ['sandbox_title', 'Flatpak Sandbox', 'macOS Sandbox'],
    ['copy_full_path', 'Copy Full Path', 'Copy Full Path'],
  ])('%s reads "%s" on Linux and "%s" on macOS', (key, linux, macos) => {
    setTextPlatform('linux');
    expect(translate(key)).toBe(linux);
    setTextPlatform('macos');
    expect(translate(key)).toBe(macos);
  });

  it('fills the placeholders of a Linux text and uses the current language', async () => {
    await loadLanguage('de');
    setLanguage('de');
    setTextPlatform('linux');
    expect(translate('tooltip_undeletable_single', { thisItem: 'Diese Datei' })).toBe('Diese Datei kann aufgrund von Sandbox-Beschränkungen von Flatpak nicht direkt in den Papierkorb gelegt werden.');
    expect(translate('reveal_in_finder')).toBe('Im Dateimanager zeigen');
  });

  it('leaves no Linux text naming a macOS facility, in any language', async () => {
    const variants = Object.keys(en).filter((k) => k.endsWith('_linux'));
    expect(variants.length).toBeGreaterThan(0);
    for (const code of LANGUAGE_CODES) {
      await loadLanguage(code);
      setLanguage(code);
      for (const key of variants) expect(translate(key), `${code}.${key}`).not.toMatch(/Finder|macOS|App Store|Quick ?Look|APFS/);
    }
  });
});

describe('languageFromTag', () => {
  it.each([
    ['pt-BR', 'pt'],
    ['EN-us', 'en'],
    ['zh-Hant-TW', 'zh'],
    ['de', 'de'],
    ['nb-NO', undefined],
    ['', undefined],
    [undefined, undefined],
  ])('%s -> %s', (tag, expected) => {
    expect(languageFromTag(tag)).toBe(expected);
  });
});

describe('English table', () => {
  it('is complete: every key has a non-empty text', () => {
    for (const [key, text] of Object.entries(en)) expect(text, key).not.toBe('');
    for (const key of ['disk_used', 'disk_total', 'about_credits', 'err_resolve_home', 'cloud_storage_warning']) {
      expect(en).toHaveProperty(key);
    }
  });
});
