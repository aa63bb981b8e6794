// Removing nodes from the UI's copy of the tree after a move to the Trash, without a rescan: every folder on
// the way to a removed node is copied with its sizes, category breakdown and counts recomputed; untouched
// subtrees are shared with the old tree.

import type { FileNode } from '../types';
import { ownChildren, type ChildrenOf } from './children';
import { namedBy, type ItemRef } from './itemPaths';

const CATEGORIES = ['Audio', 'Video', 'Image', 'Document', 'Archive', 'Code', 'System', 'Other'] as const;
const isCategory = (t: string): boolean => (CATEGORIES as readonly string[]).includes(t);

/** What `children` add to their folder's counts, by the directory-aggregates rule. */
function countsOf(children: readonly FileNode[]): { dirs: number; files: number } {
  let dirs = 0;
  let files = 0;
  for (const child of children) {
    if (child.is_dir) {
      dirs += (child.dir_count ?? 0) + 1;
      files += child.file_count ?? 0;
    } else {
      files += 1;
    }
  }
  return { dirs, files };
}

/**
 * A copy of `dir` holding `children`, its aggregates recomputed from them, in both size measures. Given
 * `before`, the children its counts were taken with, it also keeps what those counts held beyond them: a
 * folder of more than 500 entries is sent only its largest, yet counts them all.
 */
export function withChildren(dir: FileNode, children: FileNode[], before?: readonly FileNode[]): FileNode {
  // Array.prototype.sort is stable, so ties keep their order.
  const sorted = [...children].sort((a, b) => b.size - a.size);
  const zero = () => Object.fromEntries(CATEGORIES.map((c) => [c, 0])) as Record<string, number>;
  const typeSizes = zero();
  const diskTypeSizes = zero();
  let size = 0;
  let diskSize = 0;
  const add = (into: Record<string, number>, type: string, bytes: number) => {
    into[isCategory(type) ? type : 'Other'] += bytes;
  };
  const hasDisk = dir.disk_size !== undefined;
  for (const child of sorted) {
    size += child.size;
    diskSize += child.disk_size ?? 0;
    if (child.is_dir) {
      for (const [type, bytes] of Object.entries(child.type_sizes ?? {})) add(typeSizes, type, bytes ?? 0);
      for (const [type, bytes] of Object.entries(child.disk_type_sizes ?? {})) add(diskTypeSizes, type, bytes ?? 0);
    } else {
      add(typeSizes, child.file_type, child.size);
      add(diskTypeSizes, child.file_type, child.disk_size ?? 0);
    }
  }
  const counted = countsOf(sorted);
  let dirCount = counted.dirs;
  let fileCount = counted.files;
  if (before) {
    const shown = countsOf(before);
    dirCount = Math.max(0, dirCount + (dir.dir_count ?? shown.dirs) - shown.dirs);
    fileCount = Math.max(0, fileCount + (dir.file_count ?? shown.files) - shown.files);
  }
  const disk = hasDisk ? { disk_size: diskSize, disk_type_sizes: diskTypeSizes } : {};
  return { ...dir, children: sorted, size, type_sizes: typeSizes, dir_count: dirCount, file_count: fileCount, ...disk };
}

/**
 * The tree without the node at `path`; undefined when the node itself is that path. Unfetched folders are not
 * searched. With `pathBytes`, only the node of those bytes goes: another whose name reads the same stays.
 */
export function removeNodeByPath(node: FileNode, path: string, childrenOf: ChildrenOf = ownChildren, pathBytes?: string): FileNode | undefined {
  if (namedBy(node, { path, pathBytes })) return undefined;
  const children = node.is_dir ? childrenOf(node) : null;
  if (!children) return node;
  let changed = false;
  const kept: FileNode[] = [];
  for (const child of children) {
    // Only a branch that can hold the path is walked; a child is also matched by its exact path, as the
    // synthetic entries' paths need not lie under their parent's.
    const mayHold = child.path === path || (child.is_dir && path.startsWith(child.path.endsWith('/') ? child.path : `${child.path}/`));
    const next = mayHold ? removeNodeByPath(child, path, childrenOf, pathBytes) : child;
    if (next !== child) changed = true;
    if (next) kept.push(next);
  }
  return changed ? withChildren(node, kept, children) : node;
}

/** The tree without the nodes of `items`: plain paths, or items that also carry their bytes. */
export function removeNodesByPaths(root: FileNode | undefined, items: readonly (string | ItemRef)[], childrenOf: ChildrenOf = ownChildren): FileNode | undefined {
  let tree = root;
  for (const item of items) {
    if (!tree) break;
    tree = typeof item === 'string' ? removeNodeByPath(tree, item, childrenOf) : removeNodeByPath(tree, item.path, childrenOf, item.pathBytes);
  }
  return tree;
}
