// The start-up update check: once per run, a short while after start-up, only when the app is known not to
// be sandboxed and automatic updates are on.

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
  /** Tells the scheduler the sandbox answer; the check is scheduled on the first `false`. */
  sandboxKnown(sandboxed: boolean | undefined): void;
  /** Cancels a check that has not started yet and drops the answer of one that has. */
  dispose(): void;
}

export function createUpdateScheduler(deps: UpdateSchedulingDeps): UpdateScheduler {
  let scheduled = false;
  let disposed = false;
  let timer: unknown;
  return {
    sandboxKnown(sandboxed) {
      if (sandboxed !== false || scheduled || disposed || !deps.autoUpdate()) return;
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
