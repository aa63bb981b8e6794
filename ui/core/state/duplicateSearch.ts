// The duplicate finder's calls to the back end: the search (the newest one wins, an abandoned one answers
// nothing), giving up a search nobody waits for any more, and the folder picker.

import type { invokeCommand } from '../bridge';
import { logFailure } from '../reporting';
import type { DuplicateGroup, FileNode } from '../types';
import { GROUP_LIMIT } from './duplicates';

export interface DuplicateSearchResult {
  /** At most GROUP_LIMIT groups, in the back end's order. */
  groups: DuplicateGroup[];
  /** How many groups the back end found. */
  totalMatches: number;
}

/** What the duplicate screen keeps in the app state, so coming back to the same folder does not search again. */
export interface DuplicateResultsCache {
  path: string;
  groups: DuplicateGroup[];
  totalMatches: number;
  selectedPaths: string[];
}

export interface DuplicateActions {
  /** Searches `path` ("" = the last scan's tree). Undefined when a later search or an abandon superseded it. */
  findDuplicates(path: string): Promise<DuplicateSearchResult | undefined>;
  /** Stops every running search; their callers get undefined. */
  abandonDuplicateSearch(): void;
  /** The folder picker, starting at `current`; null when cancelled. */
  pickDuplicateFolder(current: string): Promise<string | null>;
}

export function createDuplicateActions(invoke: typeof invokeCommand): DuplicateActions {
  let latest = 0;
  let running = 0;
  return {
    async findDuplicates(path) {
      const token = ++latest;
      running++;
      try {
        const reply = await invoke('get_duplicate_files', { path: path === '' ? null : path });
        if (token !== latest) return undefined;
        const all = Array.isArray(reply) ? reply : [];
        return { groups: all.slice(0, GROUP_LIMIT), totalMatches: all.length };
      } finally {
        running--;
      }
    },
    abandonDuplicateSearch() {
      latest++;
      if (running === 0) return;
      invoke('cancel_duplicate_files').catch((err: unknown) => logFailure('cancel the duplicate search', err));
    },
    pickDuplicateFolder(current) {
      return invoke('select_directory', { defaultPath: current === '' ? null : current });
    },
  };
}

/** Everything the duplicate screen needs from the app. */
export interface DuplicateFinderHost {
  /** The app's folder for the finder; "" searches the last scan's tree. */
  initialPath: string;
  cache: DuplicateResultsCache | undefined;
  /** Undefined forgets the kept result. */
  setCache(cache: DuplicateResultsCache | undefined): void;
  isProtected(path: string): boolean;
  actions: DuplicateActions;
  /** Moves the paths to the Trash and updates the scan tree; rejects when the move failed. */
  trashPaths(paths: string[]): Promise<void>;
  openItem(path: string): void;
  revealItem(path: string): void;
  previewItem(path: string): void;
  leave(): void;
  setCheckedItems(items: FileNode[]): void;
  /** Routes the Delete key and the menu's move-to-Trash to the screen while it is shown; returns the undo. */
  registerCleanRequest?(request: () => void): () => void;
}
