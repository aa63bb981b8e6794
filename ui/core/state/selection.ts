// Selection rules shared by every view: modifier clicks, nested items, and paths re-found in a new tree.

import type { FileNode } from '../types';
import { ownChildren, type ChildrenOf } from './children';
import { isInside, sameItem } from './itemPaths';

export interface ClickModifiers {
  /** Cmd on macOS, Ctrl elsewhere: either toggles. */
  meta?: boolean;
  ctrl?: boolean;
  shift?: boolean;
}

/** The selection after a click on `item` at `index` of the view's ordered `list`. */
export function computeSelection(item: FileNode, index: number, mods: ClickModifiers, current: readonly FileNode[], list: readonly FileNode[]): FileNode[] {
  if (mods.meta || mods.ctrl) {
    const without = current.filter((n) => n.path !== item.path);
    return without.length !== current.length ? without : [...current, item];
  }
  if (mods.shift && current.length > 0) {
    const selected = new Set(current.map((n) => n.path));
    // The anchor is the topmost selected item of this list, not the last one clicked.
    const first = list.findIndex((n) => selected.has(n.path));
    const anchor = first < 0 ? 0 : first;
    const from = Math.min(anchor, index);
    const to = Math.max(anchor, index);
    return list.slice(from, to + 1);
  }
  return [item];
}

/** The items that lie inside no other item of the list, shortest path first: nothing counted or moved twice. */
export function dropNestedItems<T extends Pick<FileNode, 'path' | 'pathBytes'>>(items: readonly T[]): T[] {
  const sorted = [...items].sort((a, b) => a.path.length - b.path.length);
  const kept: T[] = [];
  for (const item of sorted) {
    const inside = kept.some((k) => sameItem(item, k) || isInside(item, k));
    if (!inside) kept.push(item);
  }
  return kept;
}

/** The old path re-found in `root`, as far as each step is still a direct child of the step before. */
export function rebuildPath(oldPath: readonly FileNode[], root: FileNode | undefined, childrenOf: ChildrenOf = ownChildren): FileNode[] {
  if (!root) return [];
  const path = [root];
  for (const old of oldPath.slice(1)) {
    const found = childrenOf(path[path.length - 1])?.find((c) => sameItem(c, old));
    if (!found) break;
    path.push(found);
  }
  return path;
}
