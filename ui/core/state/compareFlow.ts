// The compare flow: compare the shown scan with the previous kept scan of its folder or with a chosen export,
// fetch each folder's changes as the views show it, and stop. A newer comparison (or a new tree) makes every
// answer still on its way for an older one land nowhere.

import { errorText, type invokeCommand } from '../bridge';
import { logFailure } from '../reporting';
import type { UiMessage } from '../types';
import { changeOf, startCompare, withFolderEntries, withSingleEntry, type CompareSort, type CompareState } from './compare';

export interface CompareFlowHost {
  get(): CompareState | undefined;
  set(state: CompareState | undefined): void;
  setError(message: UiMessage | undefined): void;
}

export interface CompareFlow {
  comparePrevious(): Promise<void>;
  /** Asks for an export with the file chooser and compares with it. */
  compareWith(): Promise<void>;
  stopComparing(): void;
  setCompareSort(sort: CompareSort): void;
  /** Fetches a folder's changes once per comparison; the views ask for every folder they show. */
  ensureCompareFolder(path: string): void;
  /** Fetches one item's change unless it is known already (the sidebar's selection). */
  ensureCompareEntry(path: string): void;
}

export function createCompareFlow(host: CompareFlowHost, invoke: typeof invokeCommand): CompareFlow {
  let generation = 0;
  const asked = new Set<string>();

  const drop = () => {
    generation += 1;
    asked.clear();
  };

  async function begin(old: string | null): Promise<void> {
    drop();
    const mine = generation;
    host.setError(undefined);
    try {
      const summary = await invoke('compare_scan', { old });
      if (mine !== generation) return;
      host.set(startCompare(summary));
    } catch (err) {
      if (mine !== generation) return;
      logFailure('compare scans', err);
      host.setError({ text: errorText(err) });
    }
  }

  /** Runs one fetch for the current comparison; its answer is applied only if that comparison still shows. */
  function fetchOnce<T>(key: string, fetch: () => Promise<T>, apply: (state: CompareState, value: T) => CompareState): void {
    if (!host.get() || asked.has(key)) return;
    asked.add(key);
    const mine = generation;
    fetch().then(
      (value) => {
        const state = host.get();
        if (mine === generation && state) host.set(apply(state, value));
      },
      (err) => logFailure('load scan changes', err),
    );
  }

  return {
    comparePrevious: () => begin(null),
    async compareWith() {
      let file: string | null;
      try {
        file = await invoke('select_scan_file', { mode: 'open', defaultName: null });
      } catch (err) {
        logFailure('open file chooser', err, true);
        host.setError({ key: 'err_open_file_chooser' });
        return;
      }
      if (file) await begin(file);
    },
    stopComparing() {
      drop();
      host.set(undefined);
    },
    setCompareSort(sort) {
      const state = host.get();
      if (state && state.sort !== sort) host.set({ ...state, sort });
    },
    ensureCompareFolder(path) {
      fetchOnce(
        `folder:${path}`,
        () => invoke('get_compare_children', { path }),
        (state, entries) => withFolderEntries(state, path, Array.isArray(entries) ? entries : []),
      );
    },
    ensureCompareEntry(path) {
      const state = host.get();
      if (!state || changeOf(state, path) !== undefined) return;
      fetchOnce(
        `entry:${path}`,
        () => invoke('get_compare_entry', { path }),
        (s, entry) => withSingleEntry(s, path, entry ?? null),
      );
    },
  };
}
