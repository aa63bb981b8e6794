// The outline list's rows, kind texts and keys, apart from React.

import { ownChildren, type ChildrenOf } from '../../core/state/children';
import type { FileNode } from '../../core/types';

export interface Row {
  node: FileNode;
  depth: number;
}

/** Depth-first rows of `folder`'s children, each unfolded folder followed by its own rows. */
export function flattenRows(folder: FileNode | undefined, expanded: ReadonlySet<string>, childrenOf: ChildrenOf = ownChildren): Row[] {
  const rows: Row[] = [];
  if (folder) pushRows(rows, childrenOf(folder), 0, expanded, childrenOf);
  return rows;
}

function pushRows(rows: Row[], children: readonly FileNode[] | null | undefined, depth: number, expanded: ReadonlySet<string>, childrenOf: ChildrenOf): void {
  if (!children) return;
  for (const node of children) {
    rows.push({ node, depth });
    if (node.is_dir && expanded.has(node.path)) pushRows(rows, childrenOf(node), depth + 1, expanded, childrenOf);
  }
}

/**
 * The rows of `folder` once the unfolded set went from `before` to `after`, given `rows` for `before` (same
 * folder, same children). One folder unfolded or folded splices its rows in or out of a copy, which keeps an
 * outline of tens of thousands of rows cheap to change; any other change flattens afresh. Unchanged sets
 * give `rows` itself.
 */
export function reflattenRows(rows: readonly Row[], before: ReadonlySet<string>, after: ReadonlySet<string>, folder: FileNode | undefined, childrenOf: ChildrenOf = ownChildren): readonly Row[] {
  const added = [...after].filter((p) => !before.has(p));
  const removed = [...before].filter((p) => !after.has(p));
  if (added.length + removed.length === 0) return rows;
  if (added.length + removed.length > 1) return flattenRows(folder, after, childrenOf);
  const path = added[0] ?? removed[0];
  const at = rows.findIndex((r) => r.node.path === path);
  // A folder under a folded one has no row: its own state shows nowhere yet.
  if (at < 0 || !rows[at].node.is_dir) return rows;
  const { node, depth } = rows[at];
  let end = at + 1;
  while (end < rows.length && rows[end].depth > depth) end++;
  const inner: Row[] = [];
  if (added.length) pushRows(inner, childrenOf(node), depth + 1, after, childrenOf);
  return rows.slice(0, at + 1).concat(inner, rows.slice(end));
}

/** The lower-cased text after the last "." of a name, "" when the name has no dot. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

export type KindEntry = string | { pending: true };

/** The Kind cell: "Folder", "File", the system's description once known, else "PDF File". */
export function kindText(node: FileNode, cache: ReadonlyMap<string, KindEntry>, texts: { folder: string; file: string }): string {
  if (node.is_dir) return texts.folder;
  const ext = extensionOf(node.name);
  if (!ext) return texts.file;
  const known = cache.get(ext);
  return typeof known === 'string' ? known : `${ext.toUpperCase()} ${texts.file}`;
}

/** Extensions among the file rows not yet asked for, each once. */
export function unknownExtensions(rows: readonly Row[], cache: ReadonlyMap<string, KindEntry>): string[] {
  const found = new Set<string>();
  for (const { node } of rows) {
    if (node.is_dir) continue;
    const ext = extensionOf(node.name);
    if (ext && !cache.has(ext)) found.add(ext);
  }
  return [...found];
}

export type ListKeyAction =
  | { kind: 'select'; nodes: FileNode[] }
  | { kind: 'expand'; path: string }
  | { kind: 'collapse'; path: string }
  | { kind: 'toggle'; path: string }
  | { kind: 'navigate'; depth: number }
  | { kind: 'none' };

/** What a key does in the list; `handled` tells whether the web view's default is suppressed. */
export function listKeyAction(
  key: string,
  selectAll: boolean,
  rows: readonly Row[],
  checked: readonly FileNode[],
  folder: FileNode | undefined,
  expanded: ReadonlySet<string>,
  pathLength: number,
  childrenOf: ChildrenOf = ownChildren,
): { action: ListKeyAction; handled: boolean } {
  const none = { action: { kind: 'none' } as ListKeyAction, handled: false };
  if (!rows.length) return none;
  const act = (action: ListKeyAction) => ({ action, handled: true });
  if (selectAll) return act({ kind: 'select', nodes: [...((folder && childrenOf(folder)) ?? [])] });
  const selected = new Set(checked.map((n) => n.path));
  const positions: number[] = [];
  rows.forEach((r, i) => selected.has(r.node.path) && positions.push(i));
  const single = checked.length === 1 ? checked[0] : undefined;
  const singleFolder = single?.is_dir ? single : undefined;
  switch (key) {
    case 'ArrowDown': {
      if (!positions.length) return act({ kind: 'select', nodes: [rows[0].node] });
      const last = positions[positions.length - 1];
      return act(last < rows.length - 1 ? { kind: 'select', nodes: [rows[last + 1].node] } : { kind: 'none' });
    }
    case 'ArrowUp': {
      if (!positions.length) return act({ kind: 'select', nodes: [rows[rows.length - 1].node] });
      const first = positions[0];
      return act(first > 0 ? { kind: 'select', nodes: [rows[first - 1].node] } : { kind: 'none' });
    }
    case 'ArrowRight':
      if (singleFolder && !expanded.has(singleFolder.path)) return act({ kind: 'expand', path: singleFolder.path });
      return none;
    case 'ArrowLeft': {
      if (!single) return none;
      if (single.is_dir && expanded.has(single.path)) return act({ kind: 'collapse', path: single.path });
      const at = rows.findIndex((r) => r.node.path === single.path);
      if (at < 0) return none;
      if (rows[at].depth > 0) {
        for (let i = at - 1; i >= 0; i--) {
          if (rows[i].depth === rows[at].depth - 1) return act({ kind: 'select', nodes: [rows[i].node] });
        }
        return none;
      }
      if (at === 0 && pathLength > 1) return act({ kind: 'navigate', depth: pathLength - 2 });
      return none;
    }
    case 'Enter':
      if (singleFolder) return act({ kind: 'toggle', path: singleFolder.path });
      return none;
    default:
      return none;
  }
}
