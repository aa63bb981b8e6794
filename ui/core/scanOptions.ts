// What every scan is asked to leave out, from the settings: other file systems and the exclusion list. The
// back end checks the patterns again and refuses a scan with one it cannot use, naming it.

import { readExcludePatterns, readKeepHistory, readOneFileSystem } from './preferences';

export interface ScanOptions {
  oneFileSystem: boolean;
  exclude: string[];
  /** Whether the completed scan joins the kept history (the back end's default). */
  keepHistory: boolean;
}

export function scanOptions(): ScanOptions {
  return { oneFileSystem: readOneFileSystem(), exclude: readExcludePatterns(), keepHistory: readKeepHistory() };
}

/** The `start_scan` arguments beside the path: only the settings that differ from a plain scan. */
export function scanOptionArgs(): Partial<ScanOptions> {
  const { oneFileSystem, exclude, keepHistory } = scanOptions();
  return { ...(oneFileSystem ? { oneFileSystem } : {}), ...(exclude.length ? { exclude } : {}), ...(keepHistory ? {} : { keepHistory }) };
}

/**
 * Whether a glob can be used, by the back end's rule: not empty, every "[" closed, no lone "\" at the end.
 * A "]" right after "[" (or "[!") is a member of the set, as in the shell.
 */
export function isUsablePattern(pattern: string): boolean {
  let g = pattern;
  if (g.length > 1 && g.endsWith('/')) g = g.slice(0, -1);
  if (g.includes('/')) g = g.replace(/^\/+/, '');
  if (g === '' || g.includes('\0')) return false;
  for (let i = 0; i < g.length; i++) {
    if (g[i] === '\\') {
      if (i + 1 === g.length) return false;
      i++;
    } else if (g[i] === '[') {
      let j = i + 1;
      if (g[j] === '!' || g[j] === '^') j++;
      if (g[j] === ']') j++;
      while (j < g.length && g[j] !== ']') j++;
      if (j >= g.length) return false;
      i = j;
    }
  }
  return true;
}
