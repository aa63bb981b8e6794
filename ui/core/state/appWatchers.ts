// What follows the app's state for the life of the UI: the native menu's enabled items, and the start-up
// update check that waits until it is known whether updates come from elsewhere.

import type { invokeCommand } from '../bridge';
import type { DialogId } from '../dialogStack';
import { readAutoUpdate } from '../preferences';
import { logFailure } from '../reporting';
import { STARTUP_UPDATE_DELAY_MS, updatesComeFromElsewhere, type UpdateInfo } from '../updates';
import { menuStateArgs } from './actions';
import type { AppSnapshot } from './appState';
import { scanMenuEnabled } from './savedScan';
import type { ObjectStore } from './store';
import { createUpdateScheduler } from './updateScheduling';

/** Tells the native menu which item commands apply, now and on every change; returns the end of it. */
export function watchMenuState(store: ObjectStore<AppSnapshot>, invoke: typeof invokeCommand): () => void {
  // Until the menu listens, a failure is only logged.
  let reported: string | undefined;
  const report = () => {
    const state = store.get();
    const selection = menuStateArgs(state);
    const args = { ...selection, enabled: { ...selection.enabled, ...scanMenuEnabled(state) } };
    const key = JSON.stringify(args);
    if (key === reported) return;
    reported = key;
    invoke('update_menu_state', args).catch((err) => logFailure('update menu state', err));
  };
  report();
  return store.subscribe(report);
}

export interface UpdateWatchDeps {
  updateCheck(): Promise<UpdateInfo | null | undefined>;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
}

/** Runs the start-up update check once its source is known, and offers what it finds; returns the end of it. */
export function watchUpdates(store: ObjectStore<AppSnapshot>, deps: UpdateWatchDeps, openDialog: (id: DialogId) => void): () => void {
  const updates = createUpdateScheduler({
    autoUpdate: readAutoUpdate,
    check: deps.updateCheck,
    onUpdate(updateInfo) {
      store.update({ updateInfo });
      openDialog('update');
    },
    onError: (err) => logFailure('check for updates', err),
    delayMs: STARTUP_UPDATE_DELAY_MS,
    setTimer: deps.setTimer,
    clearTimer: deps.clearTimer,
  });
  const unwatch = store.subscribe(() => {
    const { isSandboxed, isPackageManaged } = store.get();
    updates.elsewhereKnown(updatesComeFromElsewhere(isSandboxed, isPackageManaged));
  });
  return () => {
    unwatch();
    updates.dispose();
  };
}
