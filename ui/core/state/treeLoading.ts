// Lazily fetched folder levels. A scan answers with the top levels only; deeper levels are fetched once
// per folder, and whenever a folder is opened its subfolders are fetched ahead, one level down, so the
// next view has their counts and sizes at hand.
//
// Fetched children are kept here by path, never written into the tree: the tree is React state and nodes
// that change under React's feet go stale in memoised views. `childrenOf` is the one way to read a folder's
// children; `version` changes after every fetched level (the views' `loadTrigger`).

import type { FileNode } from '../types';
import { refArgs } from './itemPaths';
import type { Listener } from './store';

export interface TreeLoader {
  /** The node's children: from the scan, or fetched; null while not fetched yet. */
  childrenOf(node: FileNode): FileNode[] | null;
  /** The folder's children, fetched at most once at a time and only once in all. */
  loadDirectory(node: FileNode): Promise<FileNode[]>;
  /** Starts fetching the children of each unfetched subfolder of `node`; failures are dropped. */
  eagerLoadChildrenOf(node: FileNode): void;
  /** Forgets every fetched level and drops the answers of requests still running (a new scan). */
  reset(): void;
  /** Counts fetched levels. */
  version(): number;
  subscribe(listener: Listener): () => void;
}

/** A folder's key: its path, or for a path that is not UTF-8 its bytes (two such folders may read the same). */
const keyOf = (node: FileNode): string => (node.pathBytes === undefined ? node.path : `\0${node.pathBytes}`);

/**
 * `schedule` runs the listeners' call: at once by default. Given the next animation frame, a burst of answers
 * (the hundreds of folders fetched after a scan) costs the views one redraw per frame instead of one each.
 */
export function createTreeLoader(fetchChildren: (path: string, pathBytes?: string) => Promise<FileNode[]>, schedule: (run: () => void) => unknown = (run) => run()): TreeLoader {
  let loaded = new Map<string, FileNode[]>();
  let pending = new Map<string, Promise<FileNode[]>>();
  let count = 0;
  const listeners = new Set<Listener>();
  let notifying = false;
  const notify = () => {
    if (notifying) return;
    notifying = true;
    schedule(() => {
      notifying = false;
      for (const listener of [...listeners]) listener();
    });
  };

  const childrenOf = (node: FileNode): FileNode[] | null => node.children ?? loaded.get(keyOf(node)) ?? null;

  function loadDirectory(node: FileNode): Promise<FileNode[]> {
    const known = childrenOf(node);
    if (known) return Promise.resolve(known);
    const key = keyOf(node);
    const running = pending.get(key);
    if (running) return running;
    // Bound to the maps of this scan, so an answer that arrives after a reset lands nowhere.
    const ownLoaded = loaded;
    const ownPending = pending;
    const request = fetchChildren(...refArgs(node)).then(
      (children) => {
        if (ownPending.get(key) === request) ownPending.delete(key);
        if (ownLoaded === loaded) {
          ownLoaded.set(key, children);
          count += 1;
          notify();
        }
        return children;
      },
      (err: unknown) => {
        if (ownPending.get(key) === request) ownPending.delete(key);
        throw err;
      },
    );
    ownPending.set(key, request);
    return request;
  }

  function eagerLoadChildrenOf(node: FileNode): void {
    for (const child of childrenOf(node) ?? []) {
      if (child.is_dir && childrenOf(child) === null) loadDirectory(child).catch(() => {});
    }
  }

  return {
    childrenOf,
    loadDirectory,
    eagerLoadChildrenOf,
    reset() {
      loaded = new Map();
      pending = new Map();
    },
    version: () => count,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
