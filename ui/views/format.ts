// How sizes, dates, names and counts are written everywhere in the UI.

import { getLanguage, translate } from '../i18n';
import type { DiskSpace, FileNode } from '../core/types';

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB', 'PB'] as const;
const numberFormats = new Map<string, Intl.NumberFormat>();

function sizeNumberFormat(language: string): Intl.NumberFormat {
  let fmt = numberFormats.get(language);
  if (!fmt) {
    try {
      fmt = new Intl.NumberFormat(language, { minimumFractionDigits: 0, maximumFractionDigits: 2 });
    } catch {
      fmt = new Intl.NumberFormat('en', { minimumFractionDigits: 0, maximumFractionDigits: 2 });
    }
    numberFormats.set(language, fmt);
  }
  return fmt;
}

// Between a size's number and its unit, and between a date's parts: neither wraps there, and as one word
// neither is among the texts of several words whose break positions the web view keeps for the whole
// session (a scan's sizes were three quarters of them, every one new).
const NO_BREAK = '\u00a0';

/** Decimal units; the unit is chosen before rounding, so 999999 bytes read "1,000 KB", never "1 MB". */
export function formatSize(bytes: number | null | undefined, language: string = getLanguage()): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes <= 0) return `0${NO_BREAK}B`;
  let i = Math.floor(Math.log(bytes) / Math.log(1000));
  // Floating-point logarithms can land one off at exact powers of 1000.
  if (i < UNITS.length - 1 && bytes >= 1000 ** (i + 1)) i += 1;
  if (i > 0 && bytes < 1000 ** i) i -= 1;
  i = Math.max(0, Math.min(UNITS.length - 1, i));
  const scaled = Number((bytes / 1000 ** i).toFixed(2));
  return `${sizeNumberFormat(language).format(scaled)}${NO_BREAK}${UNITS[i]}`;
}

const DATE_TIME_OPTIONS: Intl.DateTimeFormatOptions = {
  year: 'numeric',
  month: 'short',
  day: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
};

// Building a formatter loads locale data: a selection change would pay it on every redraw.
const dateFormats = new Map<string, Intl.DateTimeFormat>();
const countFormats = new Map<string, Intl.NumberFormat>();
function cachedFormat<F>(cache: Map<string, F>, locale: string | undefined, make: () => F): F {
  const key = locale ?? '';
  let fmt = cache.get(key);
  if (!fmt) cache.set(key, (fmt = make()));
  return fmt;
}

/**
 * A timestamp in milliseconds, in the operating system's locale (not the UI language); undefined if unusable.
 * Its spaces do not break (see NO_BREAK): each item shown has a date of its own.
 */
export function formatDateTime(ms: number | null | undefined, locale?: string): string | undefined {
  if (!ms) return undefined;
  try {
    const date = new Date(ms);
    if (Number.isNaN(date.getTime())) return undefined;
    return cachedFormat(dateFormats, locale, () => new Intl.DateTimeFormat(locale, DATE_TIME_OPTIONS))
      .format(date)
      .replaceAll(' ', NO_BREAK);
  } catch {
    return undefined;
  }
}

export const SYSTEM_OVERHEAD_PATH = '/[System Overhead]';

export function isSystemOverhead(node: Pick<FileNode, 'path'>): boolean {
  return node.path === SYSTEM_OVERHEAD_PATH;
}

export function isOtherAggregate(node: Pick<FileNode, 'path'>): boolean {
  return node.path.endsWith('/[Other]');
}

/** The label a node is shown under in the views: the synthetic back-end entries get readable names. */
export function displayName(node: Pick<FileNode, 'path' | 'name'>): string {
  if (isSystemOverhead(node)) return translate('unscanned_space');
  if (isOtherAggregate(node)) return translate('other');
  return node.name;
}

/** A count with the operating system locale's digit grouping. */
export function formatCount(n: number, locale?: string): string {
  try {
    return cachedFormat(countFormats, locale, () => new Intl.NumberFormat(locale)).format(n);
  } catch {
    return String(n);
  }
}

/** The folder and file parts of the count phrase; empty when both counts are zero. */
export function countParts(dirCount: number | null | undefined, fileCount: number | null | undefined, locale?: string): string[] {
  const parts: string[] = [];
  const d = dirCount ?? 0;
  const f = fileCount ?? 0;
  if (d > 0) parts.push(d === 1 ? translate('folder_count') : translate('folders_count', { count: formatCount(d, locale) }));
  if (f > 0) parts.push(f === 1 ? translate('file_count_single') : translate('files_count', { count: formatCount(f, locale) }));
  return parts;
}

/** The count phrase joined for tooltips ("2 folders, 5 files"); undefined when there is nothing to count. */
export function countPhrase(node: Pick<FileNode, 'dir_count' | 'file_count'>, separator = ', ', locale?: string): string | undefined {
  const parts = countParts(node.dir_count, node.file_count, locale);
  return parts.length ? parts.join(separator) : undefined;
}

/** Share of `part` in `total` with exactly one decimal, or "0" when the total is zero. */
export function percentOneDecimal(part: number, total: number): string {
  if (!total) return '0';
  return ((part / total) * 100).toFixed(1);
}

/** What assistive technology reads for a map item: its name, its size and its share of the folder. */
export function itemLabel(node: Pick<FileNode, 'path' | 'name'>, size: number, total: number): string {
  return `${displayName(node)}, ${formatSize(size)}, ${percentOneDecimal(size, total)}%`;
}

/** Free space as a whole percentage of the disk, 0 for a disk of size 0. */
export function freePercent(stats: DiskSpace): number {
  if (!stats.total) return 0;
  return Math.round((stats.available / stats.total) * 100);
}
