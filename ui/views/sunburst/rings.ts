// Sunburst geometry: the two rings' sectors, their angles, the drawing's radii, arc outlines, hit-testing
// and the centre read-out. Pure functions; the view only draws what these return.

import type { FileNode } from '../../core/types';
import { displayEntries, sizeOf, type DisplayEntry, type EntryLimits } from '../treemap/squarify';

export const INNER_LIMITS: EntryLimits = { minShare: 0.012, always: 12, most: 40 };
export const OUTER_LIMITS: EntryLimits = { minShare: 0.012, always: 8, most: 25 };
export const INNER_AGGREGATE_SUFFIX = '/[sunburst-other-l1]';
export const OUTER_AGGREGATE_SUFFIX = '/[sunburst-other-l2]';

/** Angles in degrees, 0 at twelve o'clock, growing clockwise. */
export interface Sector {
  entry: DisplayEntry;
  ring: 1 | 2;
  start: number;
  end: number;
  /** Ring-2 sectors inside a ring-1 folder. */
  children: Sector[];
}

export interface SectorList {
  sectors: Sector[];
  /** True total of the current folder's children: the base of every percentage. */
  total: number;
}

function spread(entries: DisplayEntry[], ring: 1 | 2, from: number, span: number): Sector[] {
  let sum = 0;
  for (const e of entries) sum += e.size;
  const out: Sector[] = [];
  let at = from;
  entries.forEach((entry, i) => {
    // The last one closes the span exactly, whatever the rounding on the way.
    const end = i === entries.length - 1 ? from + span : at + (entry.size / sum) * span;
    out.push({ entry, ring, start: at, end, children: [] });
    at = end;
  });
  return out;
}

/** Both rings for a folder; `otherWord` is the lower-cased word for Other in the UI language. */
export function sunburstSectors(folder: Pick<FileNode, 'path' | 'children'>, otherWord: string, childrenOf: (node: FileNode) => FileNode[] | null = (n) => n.children): SectorList {
  let total = 0;
  for (const c of folder.children ?? []) total += sizeOf(c);
  if (total <= 0) return { sectors: [], total: 0 };
  const inner = spread(displayEntries(folder, otherWord, INNER_LIMITS, INNER_AGGREGATE_SUFFIX).entries, 1, 0, 360);
  for (const sector of inner) {
    const node = sector.entry.node;
    const grandChildren = node.is_dir && !sector.entry.aggregate ? childrenOf(node) : null;
    if (!grandChildren?.length) continue;
    const outer = displayEntries({ path: node.path, children: grandChildren }, otherWord, OUTER_LIMITS, OUTER_AGGREGATE_SUFFIX).entries;
    if (outer.length) sector.children = spread(outer, 2, sector.start, sector.end - sector.start);
  }
  return { sectors: inner, total };
}

export interface RingGeometry {
  side: number;
  /** Offset of the square drawing inside the area. */
  left: number;
  top: number;
  cx: number;
  cy: number;
  radius: number;
  inner: [number, number];
  outer: [number, number];
  /** Diameter of the centre panel. */
  centre: number;
}

export function ringGeometry(width: number, height: number): RingGeometry {
  const side = Math.max(0, Math.min(width, height));
  const radius = Math.max(50, side / 2 - 20);
  return {
    side,
    left: (width - side) / 2,
    top: (height - side) / 2,
    cx: side / 2,
    cy: side / 2,
    radius,
    inner: [0.35 * radius, 0.68 * radius],
    outer: [0.68 * radius, radius],
    centre: 0.7 * radius - 8,
  };
}

const RAD = Math.PI / 180;

export function polar(cx: number, cy: number, r: number, deg: number): [number, number] {
  return [cx + r * Math.sin(deg * RAD), cy - r * Math.cos(deg * RAD)];
}

const n = (v: number) => Number(v.toFixed(3));

/** SVG outline of a ring sector; empty for a span of zero. A full turn leaves a hairline at its start. */
export function arcPath(cx: number, cy: number, r0: number, r1: number, start: number, end: number): string {
  let span = end - start;
  if (!(span > 0)) return '';
  if (span >= 360) span = 359.99;
  const stop = start + span;
  const large = span > 180 ? 1 : 0;
  const [ox0, oy0] = polar(cx, cy, r1, start);
  const [ox1, oy1] = polar(cx, cy, r1, stop);
  const [ix1, iy1] = polar(cx, cy, r0, stop);
  const [ix0, iy0] = polar(cx, cy, r0, start);
  return `M${n(ox0)} ${n(oy0)}A${n(r1)} ${n(r1)} 0 ${large} 1 ${n(ox1)} ${n(oy1)}` + `L${n(ix1)} ${n(iy1)}A${n(r0)} ${n(r0)} 0 ${large} 0 ${n(ix0)} ${n(iy0)}Z`;
}

/** What lies under a point of the square drawing: a sector, the centre panel, or nothing. */
export type RingHit = { kind: 'sector'; sector: Sector } | { kind: 'centre' } | { kind: 'none' };

export function hitTest(sectors: readonly Sector[], geo: RingGeometry, x: number, y: number): RingHit {
  const dx = x - geo.cx;
  const dy = y - geo.cy;
  const r = Math.hypot(dx, dy);
  if (r <= geo.centre / 2) return { kind: 'centre' };
  // Clockwise from twelve o'clock.
  let deg = Math.atan2(dx, -dy) / RAD;
  if (deg < 0) deg += 360;
  const within = (s: Sector) => deg >= s.start && deg < s.end;
  if (r >= geo.inner[0] && r < geo.inner[1]) {
    const s = sectors.find(within);
    if (s) return { kind: 'sector', sector: s };
  } else if (r >= geo.outer[0] && r <= geo.outer[1]) {
    for (const parent of sectors) {
      if (!within(parent)) continue;
      const s = parent.children.find(within);
      if (s) return { kind: 'sector', sector: s };
    }
  }
  return { kind: 'none' };
}

export interface Readout {
  /** Go-up state: the badge shows. */
  back: boolean;
  title: string;
  size: string;
  percent: string;
  meta: string;
}

export interface ReadoutTexts {
  displayName(node: FileNode): string;
  formatSize(bytes: number): string;
  translate(key: 'back' | 'folder' | 'file' | 'folders_count' | 'files_count' | 'folder_empty'): string;
}

function unitWord(texts: ReadoutTexts, count: number, single: 'folder' | 'file', plural: 'folders_count' | 'files_count'): string {
  if (count === 1) return texts.translate(single).toLocaleLowerCase();
  return texts.translate(plural).replace('{count}', '').trim();
}

/** "3 folders, 12 files": counts without grouping, even when both are zero. */
export function folderWording(node: Pick<FileNode, 'dir_count' | 'file_count'>, texts: ReadoutTexts): string {
  const d = node.dir_count ?? 0;
  const f = node.file_count ?? 0;
  return `${d} ${unitWord(texts, d, 'folder', 'folders_count')}, ${f} ${unitWord(texts, f, 'file', 'files_count')}`;
}

export function centreReadout(current: FileNode, parent: FileNode | undefined, centreHovered: boolean, hovered: DisplayEntry | undefined, total: number, texts: ReadoutTexts): Readout {
  if (centreHovered && parent) {
    // The parent's size rather than an action name: a click here only goes up.
    return { back: true, title: texts.translate('back'), size: texts.displayName(parent), percent: '', meta: texts.formatSize(parent.size) };
  }
  if (hovered) {
    const node = hovered.node;
    let meta: string;
    if (node.is_dir) meta = (node.dir_count ?? 0) > 0 || (node.file_count ?? 0) > 0 ? folderWording(node, texts) : texts.translate('folder_empty');
    else meta = node.file_type ? String(node.file_type) : texts.translate('file');
    const percent = total ? `${((hovered.actualSize / total) * 100).toFixed(1)}%` : '0%';
    return { back: false, title: texts.displayName(node), size: texts.formatSize(hovered.actualSize), percent, meta };
  }
  return { back: false, title: texts.displayName(current), size: texts.formatSize(current.size), percent: '100%', meta: folderWording(current, texts) };
}
