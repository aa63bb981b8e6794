// The duplicate finder's calls to the back end: the search (the newest one wins, an abandoned one answers
// nothing), giving up a search nobody waits for any more, and the folder picker.

import type { invokeCommand } from '../bridge';
import { logFailure } from '../reporting';
import type { DuplicateGroup } from '../types';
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
