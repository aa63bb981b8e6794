// What runs once when the app starts: the sandbox and package-manager questions, the home folder and its
// disk, and the back-end events that live as long as the app (scan progress, scan start, the page going away).

import type { invokeCommand, listenEvent } from '../bridge';
import { logFailure } from '../reporting';
import type { DiskSpace, ScanProgress } from '../types';

export interface StartupHost {
  setSandboxed(value: boolean): void;
  setPackageManaged(value: boolean): void;
  setHomePath(path: string): void;
  /** Starts the start-up disk query; see `newestWins`. */
  beginDiskQuery(): (stats: DiskSpace) => void;
  onProgress(progress: ScanProgress): void;
  onScanStarted(): void;
  /** The page is going away (quit or reload). */
  onPageHide(): void;
}

export interface StartupDeps {
  invoke: typeof invokeCommand;
  listen: typeof listenEvent;
  target: Pick<Window, 'addEventListener' | 'removeEventListener'>;
}

/** Starts everything; the returned function stops listening and drops answers still on their way. */
export function runStartup(host: StartupHost, { invoke, listen, target }: StartupDeps): () => void {
  let disposed = false;
  invoke('check_app_sandboxed').then(
    (value) => !disposed && host.setSandboxed(value === true),
    (err) => logFailure('check app sandbox', err, true),
  );
  // Without an answer the copy is taken for one that updates itself, as before the question existed.
  invoke('check_package_managed').then(
    (value) => !disposed && host.setPackageManaged(value === true),
    (err) => {
      logFailure('check package manager', err, true);
      if (!disposed) host.setPackageManaged(false);
    },
  );
  const storeDisk = host.beginDiskQuery();
  invoke('get_home_dir')
    .then((home) => invoke('get_disk_space', { path: home }))
    .then(
      (stats) => !disposed && storeDisk(stats),
      (err) => logFailure('get disk space', err, true),
    );
  invoke('get_home_dir').then(
    (home) => !disposed && host.setHomePath(home),
    (err) => logFailure('get home directory', err, true),
  );
  const unlistenProgress = listen('scan-progress', ({ payload }) => {
    if (payload) host.onProgress(payload);
  });
  const unlistenStarted = listen('scan-started', () => host.onScanStarted());
  const onPageHide = () => host.onPageHide();
  target.addEventListener('pagehide', onPageHide);
  return () => {
    disposed = true;
    unlistenProgress();
    unlistenStarted();
    target.removeEventListener('pagehide', onPageHide);
  };
}
