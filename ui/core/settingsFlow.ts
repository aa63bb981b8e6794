// The settings dialog's manual update check: at least 800 ms of visible checking, whatever the answer.

import type { Update } from './updateClient';

export const MIN_CHECK_MS = 800;

export type CheckResult = 'up-to-date' | 'error' | undefined;

export interface ManualCheckDeps {
  check(includeBeta: boolean): Promise<Update | null>;
  now(): number;
  delay(ms: number): Promise<void>;
  setChecking(value: boolean): void;
  setResult(value: CheckResult): void;
  /** An update was found: store it, close settings, open the update dialog. */
  onUpdate(update: Update): void;
}

export function createManualCheck(deps: ManualCheckDeps) {
  let running = false;
  return async function runManualCheck(includeBeta: boolean): Promise<void> {
    if (running) return;
    running = true;
    deps.setChecking(true);
    deps.setResult(undefined);
    const started = deps.now();
    const waitRest = () => deps.delay(Math.max(0, MIN_CHECK_MS - (deps.now() - started)));
    try {
      const update = await deps.check(includeBeta);
      await waitRest();
      deps.setChecking(false);
      if (update) deps.onUpdate(update);
      else deps.setResult('up-to-date');
    } catch (err) {
      console.warn('Failed to check for updates:', err);
      await waitRest();
      deps.setChecking(false);
      deps.setResult('error');
    } finally {
      running = false;
    }
  };
}

/** The pill beside the version shows for pre-release builds whose version says "beta". */
export function isBetaVersion(version: string): boolean {
  return version.includes('beta');
}
