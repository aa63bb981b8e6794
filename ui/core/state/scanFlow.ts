// The scan flow: home folder, chosen folder, whole disk, cancel and the duplicate-finder entry. The rules
// live here, apart from React; the app core supplies the state setters.
//
// Every scan gets a generation. Starting another scan or cancelling makes the running one superseded, and
// nothing that arrives for a superseded scan (its reply, its failure, its disk query) touches the state.

import type { invokeCommand } from '../bridge';
import type { DialogId } from '../dialogStack';
import { logFailure } from '../reporting';
import { mapScanError } from '../scanErrors';
import type { ScanType, SessionTelemetry, TriggerSource } from '../sessionTelemetry';
import type { DiskSpace, FileNode, ScanResponse, ScanState, UiMessage } from '../types';
import { scanOptionArgs } from '../scanOptions';

export interface ScanFlowHost {
  setScanState(state: ScanState): void;
  setScanPath(path: string): void;
  clearDuplicateResults(): void;
  setError(message: UiMessage | undefined): void;
  setCheckedItems(items: FileNode[]): void;
  resetProgress(): void;
  /** Starts a disk query; the returned setter stores its answer unless a newer query has answered. */
  beginDiskQuery(): (stats: DiskSpace) => void;
  /** `kept`: this scan's own entry in the history, when it was kept. */
  initScanResultState(root: FileNode, kept: ScanResponse['kept'] | null): void;
  eagerLoadChildrenOf(node: FileNode): void;
  clearState(): void;
  /** Latest known answer of `check_app_sandboxed`; undefined while unknown. */
  isSandboxed(): boolean | undefined;
  openDialog(id: DialogId): void;
  scanTypeRef: { current: ScanType };
  scanTriggerSourceRef: { current: TriggerSource };
}

export interface ScanFlowDeps {
  invoke: typeof invokeCommand;
  session: SessionTelemetry;
  /** Resolves after `ms`; the back-end work of a scan waits until the scanning screen is up. */
  delay(ms: number): Promise<void>;
}

export interface ScanFlow {
  startScanWithPath(path: string): Promise<void>;
  scanHome(): Promise<void>;
  selectDirectory(): Promise<void>;
  scanWholeDisk(): Promise<void>;
  cancelScan(): Promise<void>;
  selectCleanup(mode: 'duplicate-finder'): Promise<void>;
}

export const SCAN_START_DELAY_MS = 100;

export function createScanFlow(host: ScanFlowHost, deps: ScanFlowDeps): ScanFlow {
  const { invoke, session } = deps;
  const endSession = (outcome: 'completed' | 'aborted') => session.sendTelemetrySessionEvent(outcome, host.scanTypeRef.current, host.scanTriggerSourceRef.current);

  let generation = 0;

  async function refreshDiskStats(path: string, scan: number): Promise<void> {
    const store = host.beginDiskQuery();
    try {
      const stats = await invoke('get_disk_space', { path });
      if (scan === generation) store(stats);
    } catch {
      // The widget keeps the previous value.
    }
  }

  async function startScanWithPath(path: string): Promise<void> {
    const scan = ++generation;
    if (session.activeSessionRef.current) endSession('completed');
    host.setScanPath(path);
    host.setScanState('scanning');
    host.clearDuplicateResults();
    host.setError(undefined);
    host.setCheckedItems([]);
    host.resetProgress();
    session.startSession();

    await deps.delay(SCAN_START_DELAY_MS);
    if (scan !== generation) return;
    await refreshDiskStats(path, scan);
    if (scan !== generation) return;

    let reply;
    try {
      reply = await invoke('start_scan', { path, ...scanOptionArgs() });
    } catch (err) {
      if (scan !== generation) return;
      logFailure('scan directory', err);
      host.setError(mapScanError(err));
      host.setScanState('welcome');
      session.markInactive();
      return;
    }
    if (scan !== generation) return;
    const tree = reply?.tree;
    if (!tree) {
      host.setScanState('welcome');
      session.markInactive();
      return;
    }
    session.setBlockedTime(reply.blocked_time_ms ?? 0);
    host.initScanResultState(tree, reply.kept ?? null);
    host.setScanState('results');
    host.eagerLoadChildrenOf(tree);
    await refreshDiskStats(path, scan);
  }

  async function scanHome(): Promise<void> {
    host.scanTypeRef.current = 'home';
    let target: string | null;
    try {
      const home = await invoke('get_home_dir');
      if (!home) return;
      if (await invoke('check_directory_read_permission', { path: home })) {
        target = home;
      } else {
        // Lets the user grant access to the home folder (or pick another one) through the picker.
        target = await invoke('select_directory', { defaultPath: home });
      }
    } catch (err) {
      logFailure('resolve home directory', err, true);
      host.setError({ key: 'err_resolve_home' });
      return;
    }
    if (target) await startScanWithPath(target);
  }

  async function pickFolder(report: boolean): Promise<string | null | undefined> {
    try {
      return await invoke('select_directory', { defaultPath: null });
    } catch (err) {
      logFailure('open folder picker', err, report);
      host.setError({ key: 'err_open_picker' });
      return undefined;
    }
  }

  async function selectDirectory(): Promise<void> {
    host.scanTypeRef.current = 'folder';
    const picked = await pickFolder(false);
    if (picked) await startScanWithPath(picked);
  }

  async function scanWholeDisk(): Promise<void> {
    host.scanTypeRef.current = 'disk';
    if (host.isSandboxed() === true) {
      host.openDialog('sandbox');
      return;
    }
    await startScanWithPath('/');
  }

  async function cancelScan(): Promise<void> {
    try {
      await invoke('cancel_scan');
    } catch (err) {
      logFailure('cancel scan', err);
      return;
    }
    generation += 1;
    endSession('aborted');
    host.clearState();
    try {
      await invoke('clear_scan_state');
    } catch (err) {
      logFailure('clear scan state', err, true);
    }
  }

  async function selectCleanup(mode: 'duplicate-finder'): Promise<void> {
    const picked = await pickFolder(true);
    if (!picked) return;
    // The loaded scan tree stays loaded; only the target folder and the screen change.
    host.setScanPath(picked);
    host.setScanState(mode);
  }

  return { startScanWithPath, scanHome, selectDirectory, scanWholeDisk, cancelScan, selectCleanup };
}
