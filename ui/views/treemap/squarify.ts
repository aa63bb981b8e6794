// Treemap geometry: which children get a cell, the squarified layout, and which texts fit in a cell.
// Pure functions; the view only draws what these return.

import type { FileNode } from '../../core/types';

/** One item the map draws: a child (or the small-item aggregate) with its layout and true sizes. */
export interface DisplayEntry {
  /** The child itself, handed unchanged to every callback; a synthetic node for the aggregate. */
  node: FileNode;
  /** Layout size: the true size raised to the minimum share. */
  size: number;
  /** True size, shown in texts and percentages. */
  actualSize: number;
  aggregate: boolean;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Cell extends Rect {
  entry: DisplayEntry;
}

export interface EntryLimits {
  /** Share of the total below which a child counts as small. */
  minShare: number;
  /** Children always shown (when there are that many). */
  always: number;
  /** Most children shown when enough of them are big. */
  most: number;
}

export const TREEMAP_LIMITS: EntryLimits = { minShare: 0.002, always: 100, most: 150 };

export const TREEMAP_AGGREGATE_SUFFIX = '/[treemap-other]';

/** Sizes the back end sends are byte counts; anything else counts as nothing. */
export function sizeOf(node: Pick<FileNode, 'size'>): number {
  const s = node.size;
  return typeof s === 'number' && Number.isFinite(s) && s > 0 ? s : 0;
}

/** Largest first; equal sizes keep their order (Array.prototype.sort is stable). */
export function sortBySize<T>(items: readonly T[], size: (item: T) => number): T[] {
  return [...items].sort((a, b) => size(b) - size(a));
}

export interface Selection<T> {
  shown: T[];
  rest: T[];
  /** Total of all items. */
  total: number;
  /** The minimum layout size. */
  floor: number;
}

/**
 * Picks the items that get their own shape: every item when there are at most `always`, else the big ones
 * (up to `most`) or, when fewer are big, the `always` largest.
 */
export function pickShown<T>(items: readonly T[], size: (item: T) => number, limits: EntryLimits): Selection<T> {
  const sorted = sortBySize(items, size);
  let total = 0;
  for (const it of sorted) total += size(it);
  const floor = limits.minShare * total;
  const k = Math.min(sorted.length, limits.always);
  let bigCount = 0;
  while (bigCount < sorted.length && size(sorted[bigCount]) >= floor) bigCount += 1;
  const count = bigCount >= k ? Math.min(bigCount, limits.most) : k;
  return { shown: sorted.slice(0, count), rest: sorted.slice(count), total, floor };
}

/** The synthetic node that stands for the gathered small items. */
export function aggregateNode(parentPath: string, suffix: string, count: number, gathered: number, otherWord: string): FileNode {
  return {
    name: `${count} ${otherWord}`,
    path: parentPath + suffix,
    is_dir: false,
    size: gathered,
    children: null,
    file_type: 'Other',
    created: null,
    modified: null,
    type_sizes: null,
    dir_count: null,
    file_count: null,
    _isAggregate: true,
  };
}

export interface ShownEntries {
  entries: DisplayEntry[];
  /** True total of the folder's children: the base of every percentage. */
  total: number;
}

/**
 * A folder's display entries: nothing when the children are missing or weigh nothing. `otherWord` is the
 * lower-cased word for Other in the UI language; `suffix` ends the aggregate's path.
 */
export function displayEntries(folder: Pick<FileNode, 'path' | 'children'>, otherWord: string, limits: EntryLimits = TREEMAP_LIMITS, suffix = TREEMAP_AGGREGATE_SUFFIX): ShownEntries {
  const children = folder.children ?? [];
  const pick = pickShown(children, sizeOf, limits);
  if (pick.total <= 0) return { entries: [], total: 0 };
  const entries: DisplayEntry[] = pick.shown.map((node) => {
    const actual = sizeOf(node);
    return { node, size: Math.max(actual, pick.floor), actualSize: actual, aggregate: false };
  });
  if (pick.rest.length) {
    let gathered = 0;
    for (const n of pick.rest) gathered += sizeOf(n);
    entries.push({
      node: aggregateNode(folder.path, suffix, pick.rest.length, gathered, otherWord),
      size: Math.max(gathered, pick.floor),
      actualSize: gathered,
      aggregate: true,
    });
  }
  return { entries, total: pick.total };
}

function worstRatio(rowSum: number, sizes: readonly number[], scale: number, side: number): number {
  const t = (rowSum * scale) / side;
  let worst = 0;
  for (const s of sizes) {
    const l = (s * scale) / t;
    const ratio = l === 0 || t === 0 || !Number.isFinite(l) ? 1 : Math.max(t / l, l / t);
    if (ratio > worst) worst = ratio;
  }
  return worst;
}

/**
 * Squarified treemap (Bruls, Huizing, van Wijk): rows along the shorter side of the free rectangle, each
 * grown while the worst aspect ratio does not get worse. Cells come back largest first. The last member of
 * each row and the last row take what is left, so the cells tile the area exactly.
 */
export function layoutSquarified(entries: readonly DisplayEntry[], width: number, height: number): Cell[] {
  let remaining = sortBySize(entries, (e) => e.size);
  let total = 0;
  for (const e of remaining) total += e.size;
  if (!remaining.length || !(total > 0)) return [];

  const cells: Cell[] = [];
  let fx = 0;
  let fy = 0;
  let fw = Math.max(0, width);
  let fh = Math.max(0, height);
  while (remaining.length) {
    const wide = fw >= fh;
    let sum = 0;
    for (const e of remaining) sum += e.size;
    const scale = (fw * fh) / sum || 0;
    const side = (wide ? fh : fw) || 1;

    const rowSizes: number[] = [];
    let rowSum = 0;
    let best = Infinity;
    for (const e of remaining) {
      const candidate = [...rowSizes, e.size];
      const worst = worstRatio(rowSum + e.size, candidate, scale, side);
      if (rowSizes.length && worst > best) break;
      best = worst;
      rowSizes.push(e.size);
      rowSum += e.size;
    }
    const row = remaining.slice(0, rowSizes.length);
    remaining = remaining.slice(rowSizes.length);
    const last = remaining.length === 0;

    if (wide) {
      const colW = last ? fw : (fw * rowSum) / sum;
      let y = fy;
      row.forEach((entry, i) => {
        const h = i === row.length - 1 ? fy + fh - y : (fh * entry.size) / rowSum;
        cells.push({ entry, x: fx, y, w: colW, h });
        y += h;
      });
      fx += colW;
      fw = Math.max(0, fw - colW);
    } else {
      const bandH = last ? fh : (fh * rowSum) / sum;
      let x = fx;
      row.forEach((entry, i) => {
        const w = i === row.length - 1 ? fx + fw - x : (fw * entry.size) / rowSum;
        cells.push({ entry, x, y: fy, w, h: bandH });
        x += w;
      });
      fy += bandH;
      fh = Math.max(0, fh - bandH);
    }
  }
  return cells;
}

/** The drawn box of a cell: inset 1 px on every side (2 px between neighbours), never under 4 × 4. */
export function drawnRect(cell: Rect): Rect {
  return { x: cell.x + 1, y: cell.y + 1, w: Math.max(4, cell.w - 2), h: Math.max(4, cell.h - 2) };
}

export interface CellTexts {
  glyph: boolean;
  label: boolean;
  size: boolean;
}

/** Which decorations fit a drawn box of W × H: glyph (folders), name, and size under it. */
export function cellTexts(drawnW: number, drawnH: number, isDir: boolean): CellTexts {
  return {
    glyph: isDir && drawnW > 30 && drawnH > 30,
    label: drawnW > 50 && drawnH > 28,
    size: drawnW > 60 && drawnH > 44,
  };
}

/** Where a tooltip card goes for a pointer at (x, y) in an area of the given size. */
export function cardPosition(x: number, y: number, areaW: number, areaH: number): { left: number; top: number } {
  return { left: Math.min(x + 14, areaW - 260), top: Math.min(y - 10, areaH - 130) };
}
