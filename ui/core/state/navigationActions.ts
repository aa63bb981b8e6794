// The navigation and selection actions of the provider, on top of the pure rules: they read the latest
// state through the host and write back through its setters, so listeners registered once stay correct.

import type { ViewMode } from '../types';
import { logFailure } from '../reporting';
import type { ScanState } from '../types';
import type { FileNode } from '../types';
import { ownChildren, type ChildrenOf } from './children';
import { pathTo, rememberPath, selectAllDepth, switchView, type ViewPaths } from './navigation';

export interface NavigationHost {
  scanState(): ScanState;
  root(): FileNode | undefined;
  path(): FileNode[];
  checked(): FileNode[];
  viewMode(): ViewMode;
  viewPaths(): ViewPaths;
  setNavigationPath(path: FileNode[]): void;
  setCheckedItems(items: FileNode[]): void;
  setViewPaths(paths: ViewPaths): void;
  setViewMode(mode: ViewMode): void;
  loadDirectory(node: FileNode): Promise<FileNode[]>;
  eagerLoadChildrenOf(node: FileNode): void;
  childrenOf?: ChildrenOf;
}

export interface NavigationActions {
  /** Cuts the path after `depth` and, with an item, opens and selects it (through the folders above it). */
  columnSelect(depth: number, item: FileNode | null): Promise<void>;
  navigateToDepth(depth: number): void;
  selectAllInActiveColumn(): void;
  handleViewModeChange(mode: ViewMode): void;
}

export function createNavigationActions(host: NavigationHost): NavigationActions {
  const childrenOf = host.childrenOf ?? ownChildren;
  const storePath = (path: FileNode[]) => {
    host.setNavigationPath(path);
    host.setViewPaths(rememberPath(host.viewPaths(), host.viewMode(), path));
  };

  return {
    async columnSelect(depth, item) {
      // The prefix is taken now: a path set while children load is built from it.
      const prefix = host.path().slice(0, depth + 1);
      if (!item) {
        storePath(prefix);
        return;
      }
      if (item.is_dir && childrenOf(item) === null) {
        try {
          await host.loadDirectory(item);
        } catch (err) {
          logFailure('load directory children', err, true);
        }
      }
      storePath(pathTo(prefix, item, childrenOf));
      host.setCheckedItems([item]);
      host.eagerLoadChildrenOf(item);
    },

    navigateToDepth(depth) {
      const path = host.path().slice(0, depth + 1);
      storePath(path);
      const last = path[path.length - 1];
      host.setCheckedItems(last ? [last] : []);
    },

    selectAllInActiveColumn() {
      if (host.scanState() !== 'results' || !host.root()) return;
      const path = host.path();
      const depth = selectAllDepth(path, host.checked(), childrenOf);
      if (depth === undefined) return;
      host.setCheckedItems([...childrenOf(path[depth])!]);
      storePath(path.slice(0, depth + 1));
    },

    handleViewModeChange(mode) {
      const from = host.viewMode();
      if (mode === from) return;
      const next = switchView(from, mode, host.path(), host.viewPaths(), host.root());
      host.setViewPaths(next.viewPaths);
      host.setNavigationPath(next.path);
      host.setCheckedItems(next.selection);
      host.setViewMode(mode);
    },
  };
}
