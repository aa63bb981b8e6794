// Seam for the start-up update check. The update client registers its check here; without one the
// scheduled check finds nothing.

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  notes?: string;
}

export const STARTUP_UPDATE_DELAY_MS = 2000;

type UpdateCheck = () => Promise<UpdateInfo | null | undefined>;

let startupCheck: UpdateCheck | undefined;

export function setStartupUpdateCheck(check: UpdateCheck | undefined): void {
  startupCheck = check;
}

export async function runStartupUpdateCheck(): Promise<UpdateInfo | null | undefined> {
  return startupCheck ? startupCheck() : undefined;
}
