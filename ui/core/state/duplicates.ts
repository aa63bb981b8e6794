// Rules of the duplicate finder: the size filter, the selection (smart selection keeps each group's
// original), the guard that never lets a bulk move take every copy of a group, and the list layout.

import type { DuplicateFile, DuplicateGroup, FileNode } from '../types';

export interface MinSizeStep {
  label: string;
  bytes: number;
}

/** Decimal units: 1 MB = 1,000,000 bytes. */
export const minSizeSteps: readonly MinSizeStep[] = [
  { label: '0 B', bytes: 0 },
  { label: '1 MB', bytes: 1e6 },
  { label: '10 MB', bytes: 1e7 },
  { label: '25 MB', bytes: 2.5e7 },
  { label: '50 MB', bytes: 5e7 },
  { label: '100 MB', bytes: 1e8 },
  { label: '250 MB', bytes: 2.5e8 },
  { label: '500 MB', bytes: 5e8 },
  { label: '1 GB', bytes: 1e9 },
  { label: '2.5 GB', bytes: 2.5e9 },
  { label: '5 GB', bytes: 5e9 },
  { label: '10 GB', bytes: 1e10 },
];

export const MIN_SIZE_STORAGE_KEY = 'kelvara-dup-min-size-idx';
export const DEFAULT_MIN_SIZE_IDX = 2;
/** Groups taken from one search; the rest are only counted. */
export const GROUP_LIMIT = 200;

/** The stored step index, or "10 MB" when it is missing, not a base-10 integer or out of range. */
export function parseMinSizeIdx(stored: string | null): number {
  if (stored === null || !/^\s*[+-]?\d+\s*$/.test(stored)) return DEFAULT_MIN_SIZE_IDX;
  const n = Number.parseInt(stored, 10);
  return n >= 0 && n < minSizeSteps.length ? n : DEFAULT_MIN_SIZE_IDX;
}

export type IsProtected = (path: string) => boolean;

export interface SplitGroups {
  visible: DuplicateGroup[];
  hidden: DuplicateGroup[];
}

export function splitByMinSize(groups: readonly DuplicateGroup[], stepIdx: number): SplitGroups {
  const min = minSizeSteps[stepIdx]?.bytes ?? 0;
  const visible: DuplicateGroup[] = [];
  const hidden: DuplicateGroup[] = [];
  for (const g of groups) (g.size >= min ? visible : hidden).push(g);
  return { visible, hidden };
}

export interface DuplicateTotals {
  selectedCount: number;
  totalSelectedSize: number;
  totalWastedSpace: number;
  totalFilteredSize: number;
  filteredFilesCount: number;
}

export function duplicateTotals(split: SplitGroups, selected: ReadonlySet<string>): DuplicateTotals {
  let selectedCount = 0;
  let totalSelectedSize = 0;
  let totalWastedSpace = 0;
  for (const g of split.visible) {
    totalWastedSpace += g.size * (g.files.length - 1);
    for (const f of g.files) {
      if (selected.has(f.path)) {
        selectedCount++;
        totalSelectedSize += g.size;
      }
    }
  }
  let totalFilteredSize = 0;
  let filteredFilesCount = 0;
  for (const g of split.hidden) {
    totalFilteredSize += g.size * g.files.length;
    filteredFilesCount += g.files.length;
  }
  return { selectedCount, totalSelectedSize, totalWastedSpace, totalFilteredSize, filteredFilesCount };
}

/** Adds every copy but each group's first file; never a protected file. The selection only grows. */
export function autoSelectGroups(groups: readonly DuplicateGroup[], selected: ReadonlySet<string>, isProtected: IsProtected): Set<string> {
  const next = new Set(selected);
  for (const g of groups) {
    for (const f of g.files.slice(1)) if (!isProtected(f.path)) next.add(f.path);
  }
  return next;
}

export function toggleFile(selected: ReadonlySet<string>, path: string, isProtected: IsProtected): Set<string> {
  const next = new Set(selected);
  if (next.has(path)) next.delete(path);
  else if (!isProtected(path)) next.add(path);
  return next;
}

export function selectableFiles(group: DuplicateGroup, isProtected: IsProtected): DuplicateFile[] {
  return group.files.filter((f) => !isProtected(f.path));
}

/** True when the group has selectable files and all of them are selected. */
export function groupFullySelected(group: DuplicateGroup, selected: ReadonlySet<string>, isProtected: IsProtected): boolean {
  const files = selectableFiles(group, isProtected);
  return files.length > 0 && files.every((f) => selected.has(f.path));
}

/** Selects every selectable file of the group (the original too), or deselects them when all are selected. */
export function toggleGroup(selected: ReadonlySet<string>, group: DuplicateGroup, isProtected: IsProtected): Set<string> {
  const files = selectableFiles(group, isProtected);
  const next = new Set(selected);
  if (files.length === 0) return next;
  const all = files.every((f) => next.has(f.path));
  for (const f of files) {
    if (all) next.delete(f.path);
    else next.add(f.path);
  }
  return next;
}

/** Deselects the files of the given (visible) groups; selections inside other groups stay. */
export function unselectGroups(selected: ReadonlySet<string>, groups: readonly DuplicateGroup[]): Set<string> {
  const next = new Set(selected);
  for (const g of groups) for (const f of g.files) next.delete(f.path);
  return next;
}

export function selectedPathsIn(groups: readonly DuplicateGroup[], selected: ReadonlySet<string>): string[] {
  const out: string[] = [];
  for (const g of groups) for (const f of g.files) if (selected.has(f.path)) out.push(f.path);
  return out;
}

export type CleanPlan =
  | { kind: 'nothing' }
  /** Moving these would leave a group without any copy: refuse. */
  | { kind: 'all-copies'; groups: DuplicateGroup[] }
  | { kind: 'confirm'; paths: string[] };

/** What a bulk move of the selection inside the visible groups would do. */
export function planClean(visible: readonly DuplicateGroup[], selected: ReadonlySet<string>): CleanPlan {
  const paths = selectedPathsIn(visible, selected);
  if (paths.length === 0) return { kind: 'nothing' };
  const emptied = visible.filter((g) => g.files.every((f) => selected.has(f.path)));
  if (emptied.length > 0) return { kind: 'all-copies', groups: emptied };
  return { kind: 'confirm', paths };
}

/**
 * Paths of `paths` that may go to the Trash without emptying a group of `groups`: a file outside every group
 * is free to go; inside a group, at least one copy that is not in `paths` must stay.
 */
export function keepsACopyOfEveryGroup(groups: readonly DuplicateGroup[], paths: readonly string[]): boolean {
  const going = new Set(paths);
  return groups.every((g) => !g.files.some((f) => going.has(f.path)) || g.files.some((f) => !going.has(f.path)));
}

/** A copy as the app's other surfaces know an item: a file of the group's size. */
export function duplicateFileNode(file: DuplicateFile, size: number): FileNode {
  return {
    name: file.name,
    path: file.path,
    is_dir: false,
    size,
    children: null,
    file_type: 'Other',
    created: null,
    modified: file.modified,
    type_sizes: null,
    dir_count: null,
    file_count: null,
    ...(file.pathBytes === undefined ? {} : { pathBytes: file.pathBytes }),
  };
}

/** The app's checked items for the selection inside the visible groups. */
export function checkedItemsFor(visible: readonly DuplicateGroup[], selected: ReadonlySet<string>): FileNode[] {
  const out: FileNode[] = [];
  for (const g of visible) {
    for (const f of g.files) if (selected.has(f.path)) out.push(duplicateFileNode(f, g.size));
  }
  return out;
}

// ---- The virtualised list: fixed height estimates, binary searches for the visible cards.

export const CARD_HEADER = 56;
export const FILE_ROW = 52;
export const EXPANDED_EXTRA = 32;
export const CARD_BORDER = 2;
export const CARD_GAP = 16;
export const OVERSCAN = 5;
export const DEFAULT_VIEWPORT = 600;

export interface ListLayout {
  tops: number[];
  heights: number[];
  total: number;
}

export function listLayout(groups: readonly DuplicateGroup[], expanded: ReadonlySet<string>): ListLayout {
  const tops: number[] = [];
  const heights: number[] = [];
  let y = 0;
  for (const g of groups) {
    const open = g.files.filter((f) => expanded.has(f.path)).length;
    const h = CARD_HEADER + FILE_ROW * g.files.length + EXPANDED_EXTRA * open + CARD_BORDER;
    tops.push(y);
    heights.push(h);
    y += h + CARD_GAP;
  }
  return { tops, heights, total: groups.length === 0 ? 0 : y - CARD_GAP };
}

/** First index for which pred holds, pred being false then true along the list; n when none. */
function firstWhere(n: number, pred: (i: number) => boolean): number {
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (pred(mid)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** Indices [start, end] of the cards to draw, overscan included; null when there are none. */
export function visibleRange(layout: ListLayout, scrollTop: number, viewport: number): { start: number; end: number } | null {
  const n = layout.tops.length;
  if (n === 0) return null;
  const first = Math.min(
    firstWhere(n, (i) => layout.tops[i] + layout.heights[i] > scrollTop),
    n - 1,
  );
  const below = firstWhere(n, (i) => layout.tops[i] > scrollTop + viewport);
  const last = below === n ? n - 1 : below;
  return { start: Math.max(0, first - OVERSCAN), end: Math.min(n - 1, last + OVERSCAN) };
}

/** The two halves of a path too wide for its cell: the first ceil(length / 2) characters, then the rest. */
export function splitPath(path: string): [string, string] {
  const chars = Array.from(path);
  const cut = Math.ceil(chars.length / 2);
  return [chars.slice(0, cut).join(''), chars.slice(cut).join('')];
}
