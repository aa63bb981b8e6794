// Navigation rules: the path through the tree, the path each view remembers, and the column keys. Pure: the
// provider applies what these return.

import type { ViewMode } from '../types';
import type { FileNode } from '../types';
import { ownChildren, type ChildrenOf } from './children';

export type ViewPaths = Record<ViewMode, FileNode[]>;

export const emptyViewPaths = (): ViewPaths => ({ column: [], list: [], treemap: [], sunburst: [] });

export const rootViewPaths = (root: FileNode): ViewPaths => ({ column: [root], list: [root], treemap: [root], sunburst: [root] });

/** The folder the list, treemap and sunburst show: the path's last folder, else the scan root. */
export function currentFolder(path: readonly FileNode[], root: FileNode | undefined): FileNode | undefined {
  const last = path[path.length - 1];
  if (last?.is_dir) return last;
  if (path.length >= 2) return path[path.length - 2];
  return root;
}

function isInside(path: string, folder: string): boolean {
  return folder === '/' ? path.length > 1 && path.startsWith('/') : path.startsWith(folder + '/');
}

/**
 * The path after opening `item` from a path cut to `prefix`: the folders between the prefix's last folder
 * and the item are put in, so the path stays a chain of children even when the item lies deeper (the
 * sunburst's outer ring). Where that way is not fetched, the item is appended directly.
 */
export function pathTo(prefix: readonly FileNode[], item: FileNode, childrenOf: ChildrenOf = ownChildren): FileNode[] {
  const path = [...prefix];
  let folder = path[path.length - 1];
  while (folder && isInside(item.path, folder.path)) {
    const children = childrenOf(folder) ?? [];
    if (children.some((c) => c.path === item.path)) break;
    const step = children.find((c) => c.is_dir && isInside(item.path, c.path));
    if (!step) break;
    path.push(step);
    folder = step;
  }
  path.push(item);
  return path;
}

/** Stores `path` as the view's remembered path; the treemap and the sunburst always share theirs. */
export function rememberPath(paths: ViewPaths, mode: ViewMode, path: FileNode[]): ViewPaths {
  if (mode === 'treemap' || mode === 'sunburst') return { ...paths, treemap: path, sunburst: path };
  return { ...paths, [mode]: path };
}

export interface ViewSwitch {
  path: FileNode[];
  selection: FileNode[];
  viewPaths: ViewPaths;
}

/** Leaving `from` for `to`: the path left is stored, the one of the view entered restored (the list starts at the root). */
export function switchView(from: ViewMode, to: ViewMode, path: FileNode[], viewPaths: ViewPaths, root: FileNode | undefined): ViewSwitch {
  let paths = rememberPath(viewPaths, from, path);
  let next: FileNode[];
  if (to === 'list') {
    next = root ? [root] : [];
    paths = { ...paths, list: next };
  } else {
    const remembered = paths[to];
    next = remembered.length ? remembered : root ? [root] : [];
  }
  const last = next[next.length - 1];
  return { path: next, selection: last ? [last] : [], viewPaths: paths };
}

/** The depth whose children select-all takes, or undefined when there is none with fetched children. */
export function selectAllDepth(path: readonly FileNode[], checked: readonly FileNode[], childrenOf: ChildrenOf = ownChildren): number | undefined {
  if (!path.length) return undefined;
  let depth: number;
  if (checked.length) {
    const selected = new Set(checked.map((n) => n.path));
    depth = 0;
    for (let i = path.length - 1; i >= 0; i--) {
      const node = path[i];
      if (node.is_dir && childrenOf(node)?.some((c) => selected.has(c.path))) {
        depth = i;
        break;
      }
    }
  } else {
    depth = path[path.length - 1].is_dir ? path.length - 1 : Math.max(0, path.length - 2);
  }
  const node = path[depth];
  return node.is_dir && childrenOf(node) ? depth : undefined;
}

/** The depth of the column the arrow keys act in: the last folder of the path. */
export function activeDepth(path: readonly FileNode[]): number {
  return path[path.length - 1].is_dir ? path.length - 1 : path.length - 2;
}

export type ColumnKey = 'ArrowUp' | 'ArrowDown' | 'ArrowLeft' | 'ArrowRight';

export type ColumnKeyAction = { kind: 'select'; depth: number; item: FileNode } | { kind: 'navigate'; depth: number } | { kind: 'none' };

/** What an arrow key does in the columns view. `handled` tells whether its default is suppressed. */
export function columnKeyAction(key: ColumnKey, path: readonly FileNode[], childrenOf: ChildrenOf = ownChildren): { action: ColumnKeyAction; handled: boolean } {
  const none = { kind: 'none' } as const;
  if (!path.length) return { action: none, handled: false };
  const depth = activeDepth(path);
  const items = depth >= 0 ? childrenOf(path[depth]) : null;
  if (!items || items.length === 0) return { action: none, handled: false };
  const nextInPath = path[depth + 1];
  const current = nextInPath ? items.findIndex((c) => c.path === nextInPath.path) : -1;
  switch (key) {
    case 'ArrowUp': {
      const i = current > 0 ? current - 1 : items.length - 1;
      return { action: { kind: 'select', depth, item: items[i] }, handled: true };
    }
    case 'ArrowDown': {
      const i = current >= 0 && current < items.length - 1 ? current + 1 : 0;
      return { action: { kind: 'select', depth, item: items[i] }, handled: true };
    }
    case 'ArrowLeft':
      return { action: depth > 0 ? { kind: 'navigate', depth: depth - 1 } : none, handled: true };
    case 'ArrowRight': {
      const last = path[path.length - 1];
      const first = last.is_dir ? childrenOf(last)?.[0] : undefined;
      if (first) return { action: { kind: 'select', depth, item: first }, handled: true };
      return { action: none, handled: true };
    }
  }
}
