// The start-up update check: once per run, a short while after start-up, only when the app is known to
// update itself (neither sandboxed nor a package manager's copy) and automatic updates are on.

import type { UpdateInfo } from '../updates';

export interface UpdateSchedulingDeps {
  autoUpdate(): boolean;
  check(): Promise<UpdateInfo | null | undefined>;
  onUpdate(info: UpdateInfo): void;
  onError(err: unknown): void;
  delayMs: number;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
}

export interface UpdateScheduler {
  /**
   * Tells the scheduler whether this copy's updates come from elsewhere (a sandboxed store copy, a package
   * manager's copy); undefined while unknown. The check is scheduled on the first `false`.
   */
  elsewhereKnown(elsewhere: boolean | undefined): void;
  /** Cancels a check that has not started yet and drops the answer of one that has. */
  dispose(): void;
}

export function createUpdateScheduler(deps: UpdateSchedulingDeps): UpdateScheduler {
  let scheduled = false;
  let disposed = false;
  let timer: unknown;
  return {
    elsewhereKnown(elsewhere) {
      if (elsewhere !== false || scheduled || disposed || !deps.autoUpdate()) return;
      scheduled = true;
      timer = deps.setTimer(() => {
        timer = undefined;
        deps.check().then(
          (info) => {
            if (info && !disposed) deps.onUpdate(info);
          },
          (err) => deps.onError(err),
        );
      }, deps.delayMs);
    },
    dispose() {
      disposed = true;
      if (timer !== undefined) deps.clearTimer(timer);
    },
  };
}
