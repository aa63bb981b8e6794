// Which size the views show: the files' own lengths ("File size", the default) or the space they take on
// disk. Every node carries both, so switching re-reads the tree already loaded and never rescans. In the
// disk measure a view sees nodes whose `size` and `type_sizes` are the on-disk figures, with children in
// on-disk order; a node keeps its path, so selection and navigation carry over between the measures.

import { PREF_KEYS, readPref, writePref } from './preferences';
import type { FileNode } from './types';

export type SizeMeasure = 'logical' | 'disk';

export function readSizeMeasure(): SizeMeasure {
  return readPref(PREF_KEYS.sizeMeasure) === 'disk' ? 'disk' : 'logical';
}

let current: SizeMeasure = readSizeMeasure();
const listeners = new Set<() => void>();

export function getSizeMeasure(): SizeMeasure {
  return current;
}

export function setSizeMeasure(measure: SizeMeasure): void {
  writePref(PREF_KEYS.sizeMeasure, measure);
  if (measure === current) return;
  current = measure;
  for (const fn of [...listeners]) fn();
}

export function subscribeSizeMeasure(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

/** The node's bytes in the given measure (a node from before the disk figure existed reads its size). */
export function sizeIn(node: FileNode, measure: SizeMeasure): number {
  const base = original(node);
  return measure === 'disk' ? (base.disk_size ?? base.size) : base.size;
}

// Projected nodes and lists, keyed by what they were made from: the tree is never edited in place (a
// change makes new objects), so a cached projection is valid for as long as its source is alive.
const projected = new WeakMap<FileNode, FileNode>();
const projectedLists = new WeakMap<readonly FileNode[], FileNode[]>();
const originals = new WeakMap<FileNode, FileNode>();

/** The node as the back end and the app state know it, for a node a view got in the disk measure. */
export function original(node: FileNode): FileNode {
  return originals.get(node) ?? node;
}

export function inMeasure(node: FileNode, measure: SizeMeasure): FileNode {
  const base = original(node);
  if (measure === 'logical') return base;
  const hit = projected.get(base);
  if (hit) return hit;
  const view: FileNode = {
    ...base,
    size: base.disk_size ?? base.size,
    type_sizes: base.disk_type_sizes !== undefined ? base.disk_type_sizes : base.type_sizes,
    children: base.children ? listInMeasure(base.children, measure) : base.children,
  };
  projected.set(base, view);
  originals.set(view, base);
  return view;
}

const isOther = (n: FileNode) => n.path.endsWith('/[Other]');

/** The children in the measure, largest first; "[Other]" stays last as the back end puts it. */
export function listInMeasure(list: readonly FileNode[], measure: SizeMeasure): FileNode[] {
  if (measure === 'logical') return list.map(original);
  const hit = projectedLists.get(list);
  if (hit) return hit;
  const nodes = list.map((n) => inMeasure(n, measure));
  // Array.prototype.sort is stable: equal sizes keep the back end's order.
  const sorted = [...nodes.filter((n) => !isOther(n)).sort((a, b) => b.size - a.size), ...nodes.filter(isOther)];
  projectedLists.set(list, sorted);
  return sorted;
}

/** A children reader for views that work in the measure: it reads the loader with the original node. */
export function childrenInMeasure(read: (node: FileNode) => FileNode[] | null, measure: SizeMeasure): (node: FileNode) => FileNode[] | null {
  if (measure === 'logical') return read;
  return (node) => {
    const kids = read(original(node));
    return kids ? listInMeasure(kids, measure) : kids;
  };
}

/** Space on disk well below the length: a file with holes (or one the file system compressed). */
export function isSparse(node: FileNode): boolean {
  const base = original(node);
  if (base.is_dir || base.disk_size == null) return false;
  return base.size >= 64 * 1024 && base.disk_size * 2 < base.size;
}
