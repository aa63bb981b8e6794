// The UI's persisted preferences (the web view's localStorage, kept by the host between runs).

import type { ViewMode } from './types';

export const PREF_KEYS = {
  viewMode: 'kelvara-view-mode',
  language: 'kelvara-language',
  skipSternWarning: 'kelvara_skip_stern_warning',
  dupMinSizeIdx: 'kelvara-dup-min-size-idx',
  autoUpdate: 'settings.autoUpdate',
  includeBeta: 'settings.includeBeta',
  reportedErrors: 'kelvara-reported-errors',
  sizeMeasure: 'settings.sizeMeasure',
  oneFileSystem: 'settings.oneFileSystem',
  excludePatterns: 'settings.excludePatterns',
  keepHistory: 'settings.keepHistory',
} as const;

const VIEW_MODES: readonly ViewMode[] = ['column', 'list', 'treemap', 'sunburst'];

function store(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

export function readPref(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writePref(key: string, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch (err) {
    console.error(`Failed to store preference ${key}:`, err);
  }
}

export function removePref(key: string): void {
  try {
    store()?.removeItem(key);
  } catch (err) {
    console.error(`Failed to remove preference ${key}:`, err);
  }
}

export function readViewMode(): ViewMode {
  const value = readPref(PREF_KEYS.viewMode);
  return VIEW_MODES.includes(value as ViewMode) ? (value as ViewMode) : 'column';
}

export function readSkipSternWarning(): boolean {
  return readPref(PREF_KEYS.skipSternWarning) === 'true';
}

/** Automatic updates are on unless the user stored "false". */
export function readAutoUpdate(): boolean {
  return readPref(PREF_KEYS.autoUpdate) !== 'false';
}

/** Beta releases are offered only when the user stored exactly "true". */
export function readIncludeBeta(): boolean {
  return readPref(PREF_KEYS.includeBeta) === 'true';
}

/**
 * The language the provider starts with: the stored choice, else the current (detected) language. A stored
 * code the app has no table for (a newer version's) stays the choice: the UI shows the detected language and
 * the code is kept until the user picks another.
 */
export function initialActiveLanguage(current: string): string {
  return readPref(PREF_KEYS.language) || current;
}

/** Scans stay on the scanned folder's file system only when the user stored exactly "true". */
export function readOneFileSystem(): boolean {
  return readPref(PREF_KEYS.oneFileSystem) === 'true';
}

/** The exclusion list: a stored JSON array of texts; anything else reads as no patterns. */
export function readExcludePatterns(): string[] {
  try {
    const value: unknown = JSON.parse(readPref(PREF_KEYS.excludePatterns) ?? '[]');
    return Array.isArray(value) ? value.filter((p): p is string => typeof p === 'string' && p !== '') : [];
  } catch {
    return [];
  }
}

/** Completed scans are kept in the history unless the user stored "false". */
export function readKeepHistory(): boolean {
  return readPref(PREF_KEYS.keepHistory) !== 'false';
}

export function writeExcludePatterns(patterns: readonly string[]): void {
  writePref(PREF_KEYS.excludePatterns, JSON.stringify(patterns));
}
