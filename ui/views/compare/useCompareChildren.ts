// A folder's children with a comparison laid over them: the removed ones put back and the chosen order,
// each folder's changes asked for as it is first read. Results are kept per folder, so a memoised column
// or row sees the same array until its folder, its changes or the order change.

import { useMemo } from 'react';
import type { ChildrenOf } from '../../core/state/children';
import { mergeChildren, type CompareState } from '../../core/state/compare';
import type { CompareEntry, FileNode } from '../../core/types';

interface Kept {
  children: FileNode[];
  entries: readonly CompareEntry[] | undefined;
  merged: FileNode[];
}

export function useCompareChildren(childrenOf: ChildrenOf, compare: CompareState | undefined, ensureFolder: (path: string) => void): ChildrenOf {
  return useMemo(() => {
    if (!compare) return childrenOf;
    const kept = new Map<string, Kept>();
    return (node: FileNode) => {
      const children = childrenOf(node);
      if (children === null) return null;
      const entries = compare.folders.get(node.path);
      if (entries === undefined) ensureFolder(node.path);
      const hit = kept.get(node.path);
      if (hit && hit.children === children && hit.entries === entries) return hit.merged;
      const merged = mergeChildren(children, entries, compare.sort);
      kept.set(node.path, { children, entries, merged });
      return merged;
    };
  }, [childrenOf, compare, ensureFolder]);
}
