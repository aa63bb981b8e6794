// The move to the Trash from the results screen: blocked check, confirmation, system-files warning, the back
// end's move, and the UI's tree, path and selection updated at once. The provider supplies state access.

import type { invokeCommand } from '../bridge';
import type { DialogId } from '../dialogStack';
import type { ViewMode } from '../types';
import { logFailure } from '../reporting';
import type { FileNode } from '../types';
import { ownChildren, type ChildrenOf } from './children';
import { pathsArgs, refsArgs, sameItem, type ItemRef } from './itemPaths';
import { rememberPath, type ViewPaths } from './navigation';
import { dropNestedItems, rebuildPath } from './selection';
import { removeNodesByPaths } from './treeEdit';
import { isDeletionBlocked, requiresSternWarning } from './trashRules';

/** The back end's answer to `trash_items`: null when everything moved, else what moved before it failed. */
export type TrashReply = null | { moved: string[]; error: string };

export interface TrashFlowHost {
  checked(): FileNode[];
  root(): FileNode | undefined;
  path(): FileNode[];
  viewPaths(): ViewPaths;
  viewMode(): ViewMode;
  homePath(): string;
  /** The stored skip setting, read afresh at every decision. */
  skipSternWarning(): boolean;
  setScanResult(root: FileNode | undefined): void;
  setNavigationPath(path: FileNode[]): void;
  setCheckedItems(items: FileNode[]): void;
  setViewPaths(paths: ViewPaths): void;
  openDialog(id: DialogId): void;
  closeDialog(id: DialogId): void;
  trackDeletion(item: FileNode): void;
  /** Children as the tree loader knows them, fetched levels included. */
  childrenOf?: ChildrenOf;
}

export interface TrashFlowDeps {
  invoke: typeof invokeCommand;
}

export interface TrashFlow {
  triggerTrash(items?: FileNode[]): void;
  confirmTrash(): void;
  executeActualTrash(): Promise<void>;
  trashPaths(paths: string[], pathsBytes?: (string | null)[]): Promise<void>;
  /** The items the open dialogs are about: the selection when the move was asked for. */
  pendingItems(): FileNode[];
}

export function createTrashFlow(host: TrashFlowHost, deps: TrashFlowDeps): TrashFlow {
  let pending: FileNode[] = [];
  const childrenOf = host.childrenOf ?? ownChildren;

  /** Applies what moved to the UI's tree and re-finds path, selection and remembered paths in it. */
  function applyMoved(moved: readonly ItemRef[]): void {
    const tree = removeNodesByPaths(host.root(), moved, childrenOf);
    host.setScanResult(tree);
    if (!tree) {
      host.setNavigationPath([]);
      host.setCheckedItems([]);
      host.setViewPaths({ column: [], list: [], treemap: [], sunburst: [] });
      return;
    }
    const path = rebuildPath(host.path(), tree, childrenOf);
    host.setNavigationPath(path);
    const last = path[path.length - 1];
    host.setCheckedItems(last ? [last] : []);
    const old = host.viewPaths();
    const rebuilt: ViewPaths = {
      column: rebuildPath(old.column, tree, childrenOf),
      list: rebuildPath(old.list, tree, childrenOf),
      treemap: rebuildPath(old.treemap, tree, childrenOf),
      sunburst: rebuildPath(old.sunburst, tree, childrenOf),
    };
    host.setViewPaths(rememberPath(rebuilt, host.viewMode(), path));
  }

  /** Moves `paths`; returns the items that moved and the error of a move that stopped part-way. */
  async function move(paths: string[], pathsBytes?: (string | null)[]): Promise<{ moved: ItemRef[]; error?: string }> {
    const reply = (await deps.invoke('trash_items', pathsArgs(paths, pathsBytes))) as TrashReply;
    // Each as it was sent, so that of two names that read the same only the one that moved leaves the tree.
    const sent: ItemRef[] = paths.map((path, i) => (pathsBytes?.[i] ? { path, pathBytes: pathsBytes[i]! } : { path }));
    if (reply && typeof reply === 'object' && Array.isArray(reply.moved)) {
      const moved = new Set(reply.moved);
      return { moved: sent.filter((s) => moved.has(s.path)), error: reply.error };
    }
    return { moved: sent };
  }

  const flow: TrashFlow = {
    pendingItems: () => pending,

    triggerTrash(items) {
      const list = items ?? host.checked();
      if (!list.length) return;
      pending = list;
      const home = host.homePath();
      host.openDialog(list.some((n) => isDeletionBlocked(n.path, home)) ? 'blocked' : 'trash');
    },

    confirmTrash() {
      host.closeDialog('trash');
      const home = host.homePath();
      if (pending.some((n) => requiresSternWarning(n.path, home)) && !host.skipSternWarning()) {
        host.openDialog('sternWarning');
        return;
      }
      host.closeDialog('sternWarning');
      void flow.executeActualTrash();
    },

    async executeActualTrash() {
      host.closeDialog('sternWarning');
      const top = dropNestedItems(pending);
      if (!top.length) return;
      let result: { moved: ItemRef[]; error?: string };
      try {
        result = await move(...refsArgs(top));
      } catch (err) {
        logFailure('move items to Trash', err, true);
        return;
      }
      if (result.error) logFailure('move every item to Trash', new Error(result.error), true);
      try {
        applyMoved(result.moved);
        for (const item of top) if (result.moved.some((m) => sameItem(m, item))) host.trackDeletion(item);
      } catch (err) {
        logFailure('update the tree after moving to Trash', err, true);
      }
    },

    async trashPaths(paths, pathsBytes) {
      if (!paths.length) return;
      try {
        const result = await move(paths, pathsBytes);
        applyMoved(result.moved);
        if (result.error) throw new Error(result.error);
      } catch (err) {
        logFailure('move items to Trash', err, true);
        throw err;
      }
    },
  };
  return flow;
}
