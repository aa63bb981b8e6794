// Saved scans in the app: open an export as the shown tree, export the shown scan, learn whether the kept
// history holds an earlier scan of the shown folder, and clear that history. Which File menu items about
// saved scans are enabled follows from the same state.

import { errorText, type invokeCommand } from '../bridge';
import { logFailure } from '../reporting';
import type { FileNode, SavedScanInfo, ScanState, UiMessage } from '../types';

export interface SavedScanHost {
  scanState(): ScanState;
  root(): FileNode | undefined;
  saved(): SavedScanInfo | undefined;
  setError(message: UiMessage | undefined): void;
  /** Shows the opened tree as a scan's would be shown, and remembers where it came from. */
  installSaved(tree: FileNode, saved: SavedScanInfo): void;
  setHistoryHasEarlier(value: boolean): void;
  now(): number;
}

export interface SavedScanFlow {
  openSavedScan(): Promise<void>;
  exportScan(): Promise<void>;
  /** Looks for a kept scan of `root` taken before `before` (any other file when `before` is null). */
  checkHistory(root: string, before: number | null, ownFile?: string): Promise<void>;
  /** Deletes every kept scan; fails with the back end's error. */
  clearScanHistory(): Promise<void>;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** "<folder>-<YYYY-MM-DD>.json.zst", with the local date and a name no file system refuses. */
export function defaultExportName(root: string, takenAt: number): string {
  const base = root.replace(/\/+$/, '').split('/').pop() || 'disk';
  const safe = [...base].map((c) => (c < ' ' || '\\/:*?"<>|'.includes(c) ? '-' : c)).join('');
  const d = new Date(takenAt);
  return `${safe}-${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}.json.zst`;
}

export interface ScanMenuFacts {
  scanState: ScanState;
  scanResult: FileNode | undefined;
  historyHasEarlier?: boolean;
}

/** The File menu's saved-scan items: export and compare need a shown scan; the previous one, a kept one. */
export function scanMenuEnabled(facts: ScanMenuFacts): { export_scan: boolean; compare_with: boolean; compare_previous: boolean } {
  const shown = facts.scanState === 'results' && facts.scanResult !== undefined;
  return { export_scan: shown, compare_with: shown, compare_previous: shown && facts.historyHasEarlier === true };
}

export function createSavedScanFlow(host: SavedScanHost, invoke: typeof invokeCommand): SavedScanFlow {
  let historyQuery = 0;

  async function chooseFile(mode: 'open' | 'save', defaultName: string | null): Promise<string | null> {
    try {
      return await invoke('select_scan_file', { mode, defaultName });
    } catch (err) {
      logFailure('open file chooser', err, true);
      host.setError({ key: 'err_open_file_chooser' });
      return null;
    }
  }

  async function checkHistory(root: string, before: number | null, ownFile?: string): Promise<void> {
    const mine = ++historyQuery;
    host.setHistoryHasEarlier(false);
    let entries;
    try {
      entries = await invoke('get_scan_history', { path: root });
    } catch (err) {
      logFailure('read scan history', err);
      return;
    }
    if (mine !== historyQuery || !Array.isArray(entries)) return;
    host.setHistoryHasEarlier(entries.some((e) => e.file !== ownFile && (before === null || e.taken_at < before)));
  }

  return {
    async openSavedScan() {
      // A running scan owns the screen; its own Cancel comes first.
      if (host.scanState() === 'scanning') return;
      const file = await chooseFile('open', null);
      if (!file) return;
      let reply;
      try {
        reply = await invoke('open_scan', { path: file });
      } catch (err) {
        logFailure('open saved scan', err);
        host.setError({ text: errorText(err) });
        return;
      }
      if (!reply?.tree || !reply.saved) {
        host.setError({ key: 'err_saved_scan_empty' });
        return;
      }
      host.setError(undefined);
      host.installSaved(reply.tree, reply.saved);
      await checkHistory(reply.saved.root, reply.saved.taken_at, reply.saved.file);
    },

    async exportScan() {
      const root = host.root();
      if (!root) return;
      const saved = host.saved();
      const file = await chooseFile('save', defaultExportName(saved?.root ?? root.path, saved?.taken_at ?? host.now()));
      if (!file) return;
      try {
        await invoke('export_scan', { path: file });
        host.setError(undefined);
      } catch (err) {
        logFailure('export scan', err);
        host.setError({ text: errorText(err) });
      }
    },

    checkHistory,

    async clearScanHistory() {
      await invoke('clear_scan_history');
      historyQuery += 1;
      host.setHistoryHasEarlier(false);
    },
  };
}
