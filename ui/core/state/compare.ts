// A comparison of the shown scan with an older one, as the views read it: the changed children of each
// folder fetched so far, a node's change, a folder's children with the removed ones put back, the order by
// growth and the signed change as text. Pure: the compare flow fetches, this only combines.

import type { CompareEntry, CompareSummary, FileNode } from '../types';

export type CompareSort = 'size' | 'growth';

export interface CompareState {
  summary: CompareSummary;
  sort: CompareSort;
  /** Folder path -> its changed children, removed ones included; a folder not here is not fetched yet. */
  folders: ReadonlyMap<string, readonly CompareEntry[]>;
  /** Entries looked up one by one; null says the item did not change. */
  singles: ReadonlyMap<string, CompareEntry | null>;
}

export function startCompare(summary: CompareSummary): CompareState {
  return { summary, sort: 'size', folders: new Map(), singles: new Map() };
}

export function withFolderEntries(state: CompareState, folder: string, entries: readonly CompareEntry[]): CompareState {
  return { ...state, folders: new Map(state.folders).set(folder, entries) };
}

export function withSingleEntry(state: CompareState, path: string, entry: CompareEntry | null): CompareState {
  return { ...state, singles: new Map(state.singles).set(path, entry) };
}

/** The folder that holds `path`; "/" for a top-level entry, undefined for "/" itself. */
export function parentPath(path: string): string | undefined {
  if (path === '/' || path === '') return undefined;
  const cut = path.replace(/\/+$/, '').lastIndexOf('/');
  if (cut < 0) return undefined;
  return cut === 0 ? '/' : path.slice(0, cut);
}

/** The node's change: its entry, null when it is known to be unchanged, undefined while unknown. */
export function changeOf(state: CompareState, path: string): CompareEntry | null | undefined {
  const parent = parentPath(path);
  const siblings = parent === undefined ? undefined : state.folders.get(parent);
  if (siblings) return siblings.find((e) => e.path === path) ?? null;
  return state.singles.get(path);
}

/** A removed entry as a node of the shown tree: sized 0 (it holds nothing now), with nothing below it. */
export function removedNode(entry: CompareEntry): FileNode {
  return {
    name: entry.name,
    path: entry.path,
    is_dir: entry.is_dir,
    size: 0,
    children: [],
    file_type: entry.is_dir ? 'Folder' : 'Other',
    created: null,
    modified: null,
    type_sizes: null,
    dir_count: null,
    file_count: null,
    _removed: true,
  };
}

export const isRemoved = (node: Pick<FileNode, '_removed'>): boolean => node._removed === true;

/**
 * A folder's children as the list and the columns show them while comparing: the shown ones, then the
 * removed ones (largest loss first). By growth, the largest increase comes first and removals last; ties
 * keep the size order.
 */
export function mergeChildren(children: readonly FileNode[], entries: readonly CompareEntry[] | undefined, sort: CompareSort): FileNode[] {
  const byPath = new Map((entries ?? []).map((e) => [e.path, e] as const));
  const shown = new Set(children.map((c) => c.path));
  const removed = (entries ?? [])
    .filter((e) => e.status === 'removed' && !shown.has(e.path))
    .sort((a, b) => b.old_size - a.old_size)
    .map(removedNode);
  const merged = [...children, ...removed];
  if (sort === 'size') return merged;
  const delta = (n: FileNode) => byPath.get(n.path)?.delta ?? 0;
  return merged
    .map((node, at) => ({ node, at, d: delta(node) }))
    .sort((x, y) => y.d - x.d || x.at - y.at)
    .map((x) => x.node);
}

/** "+1.2 MB", "−300 KB" (a true minus sign), "0 B": the views' size formatter with a sign. */
export function formatDelta(bytes: number, formatSize: (bytes: number) => string): string {
  if (!Number.isFinite(bytes) || bytes === 0) return formatSize(0);
  return `${bytes > 0 ? '+' : '\u2212'}${formatSize(Math.abs(bytes))}`;
}

export type DeltaTone = 'grown' | 'shrunk' | 'same';

export const deltaTone = (bytes: number): DeltaTone => (bytes > 0 ? 'grown' : bytes < 0 ? 'shrunk' : 'same');
