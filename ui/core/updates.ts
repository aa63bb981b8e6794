// Seam for the start-up update check. The update client registers its check here; without one the
// scheduled check finds nothing.

import type { Update } from './updateClient';

export type UpdateInfo = Update;

export const STARTUP_UPDATE_DELAY_MS = 2000;

type UpdateCheck = () => Promise<UpdateInfo | null | undefined>;

let startupCheck: UpdateCheck | undefined;

export function setStartupUpdateCheck(check: UpdateCheck | undefined): void {
  startupCheck = check;
}

/** A failed start-up check is only a console warning: nothing is shown and nothing is reported. */
export async function runStartupUpdateCheck(): Promise<UpdateInfo | null | undefined> {
  if (!startupCheck) return undefined;
  try {
    return await startupCheck();
  } catch (err) {
    console.warn('Failed to check for updates on startup:', err);
    return undefined;
  }
}

/**
 * Whether this copy's updates come from elsewhere: a sandboxed store copy or a package manager's copy.
 * Known as soon as either says yes; undefined while an answer that could still say yes is missing.
 */
export function updatesComeFromElsewhere(sandboxed: boolean | undefined, packageManaged: boolean | undefined): boolean | undefined {
  if (sandboxed === true || packageManaged === true) return true;
  if (sandboxed === false && packageManaged === false) return false;
  return undefined;
}
