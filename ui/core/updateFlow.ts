// The update dialog's rules: download progress to a percent, and the run from "Update and Relaunch" to the
// relaunch. No React here; the dialog passes in its setters.

import type { DownloadEvent, Update } from './updateClient';

export type UpdatePhase = 'idle' | 'downloading' | 'installing' | 'error';

export interface DownloadProgress {
  phase: UpdatePhase;
  percent: number;
  downloaded: number;
  total: number;
}

export const RELAUNCH_DELAY_MS = 1000;

export const START_PROGRESS: DownloadProgress = { phase: 'downloading', percent: 0, downloaded: 0, total: 0 };

/** The progress after one download event. The percent stays at most 99 until the operation completes. */
export function progressAfter(p: DownloadProgress, e: DownloadEvent): DownloadProgress {
  switch (e.event) {
    case 'Started':
      return { ...p, total: e.data?.contentLength ?? 0 };
    case 'Progress': {
      const downloaded = p.downloaded + (e.data?.chunkLength ?? 0);
      const percent = p.total > 0 ? Math.min(99, Math.round((downloaded * 100) / p.total)) : p.percent;
      return { ...p, downloaded, percent };
    }
    case 'Finished':
      return { ...p, phase: 'installing' };
    default:
      return p;
  }
}

export interface UpdateRunDeps {
  setProgress(next: DownloadProgress): void;
  setError(text: string): void;
  /** The text of `update_modal_error`. */
  errorMessage(): string;
  relaunch(): Promise<unknown>;
  delay(ms: number): Promise<void>;
  report(error: unknown): void;
}

/** Downloads and installs `update`, then relaunches the app a second later. */
export async function runUpdateAndRelaunch(update: Update, deps: UpdateRunDeps): Promise<void> {
  let progress = START_PROGRESS;
  deps.setProgress(progress);
  const fail = (log: string, err: unknown) => {
    console.error(log, err);
    deps.report(err);
    deps.setError(deps.errorMessage());
    progress = { ...progress, phase: 'error' };
    deps.setProgress(progress);
  };
  try {
    await update.downloadAndInstall((e) => {
      progress = progressAfter(progress, e);
      deps.setProgress(progress);
    });
  } catch (err) {
    fail('Update download & installation failed:', err);
    return;
  }
  progress = { ...progress, phase: 'installing', percent: 100 };
  deps.setProgress(progress);
  await deps.delay(RELAUNCH_DELAY_MS);
  try {
    await deps.relaunch();
  } catch (err) {
    fail('Failed to relaunch app after update:', err);
  }
}
