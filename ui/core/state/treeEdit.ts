// Removing nodes from the UI's copy of the tree after a move to the Trash, without a rescan: every folder on
// the way to a removed node is copied with its sizes, category breakdown and counts recomputed; untouched
// subtrees are shared with the old tree.

import type { FileNode } from '../types';
import { ownChildren, type ChildrenOf } from './children';

const CATEGORIES = ['Audio', 'Video', 'Image', 'Document', 'Archive', 'Code', 'System', 'Other'] as const;
const isCategory = (t: string): boolean => (CATEGORIES as readonly string[]).includes(t);

/** A copy of `dir` holding `children`, its aggregates recomputed from them. */
export function withChildren(dir: FileNode, children: FileNode[]): FileNode {
  // Array.prototype.sort is stable, so ties keep their order.
  const sorted = [...children].sort((a, b) => b.size - a.size);
  const typeSizes: Record<string, number> = Object.fromEntries(CATEGORIES.map((c) => [c, 0]));
  let size = 0;
  let dirCount = 0;
  let fileCount = 0;
  const add = (type: string, bytes: number) => {
    typeSizes[isCategory(type) ? type : 'Other'] += bytes;
  };
  for (const child of sorted) {
    size += child.size;
    if (child.is_dir) {
      for (const [type, bytes] of Object.entries(child.type_sizes ?? {})) add(type, bytes ?? 0);
      dirCount += (child.dir_count ?? 0) + 1;
      fileCount += child.file_count ?? 0;
    } else {
      add(child.file_type, child.size);
      fileCount += 1;
    }
  }
  return { ...dir, children: sorted, size, type_sizes: typeSizes, dir_count: dirCount, file_count: fileCount };
}

/** The tree without the node at `path`; undefined when the node itself is that path. Unfetched folders are not searched. */
export function removeNodeByPath(node: FileNode, path: string, childrenOf: ChildrenOf = ownChildren): FileNode | undefined {
  if (node.path === path) return undefined;
  const children = node.is_dir ? childrenOf(node) : null;
  if (!children) return node;
  let changed = false;
  const kept: FileNode[] = [];
  for (const child of children) {
    // Only a branch that can hold the path is walked; a child is also matched by its exact path, as the
    // synthetic entries' paths need not lie under their parent's.
    const mayHold = child.path === path || (child.is_dir && path.startsWith(child.path.endsWith('/') ? child.path : `${child.path}/`));
    const next = mayHold ? removeNodeByPath(child, path, childrenOf) : child;
    if (next !== child) changed = true;
    if (next) kept.push(next);
  }
  return changed ? withChildren(node, kept) : node;
}

export function removeNodesByPaths(root: FileNode | undefined, paths: readonly string[], childrenOf: ChildrenOf = ownChildren): FileNode | undefined {
  let tree = root;
  for (const path of paths) {
    if (!tree) break;
    tree = removeNodeByPath(tree, path, childrenOf);
  }
  return tree;
}
