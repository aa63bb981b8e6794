// The one seam for crash reporting. The crash-reporting client installs itself here when it starts; until
// then (and whenever it is absent) failures are only logged to the console. Tags set before the client
// starts are kept and handed over when it does.

export interface CrashReporter {
  captureException(error: unknown): void;
  setTag(key: string, value: string): void;
}

let reporter: CrashReporter | undefined;
const tags = new Map<string, string>();

export function installCrashReporter(next: CrashReporter | undefined): void {
  reporter = next;
  for (const [key, value] of tags) setReportTag(key, value);
}

/** Hands an error to crash reporting, if a client is installed. Reporting never throws at the caller. */
export function reportError(error: unknown): void {
  try {
    reporter?.captureException(error);
  } catch {
    // Reporting failures are always silent.
  }
}

export function setReportTag(key: string, value: string): void {
  tags.set(key, value);
  try {
    reporter?.setTag(key, value);
  } catch {
    // Reporting failures are always silent.
  }
}

/** Logs "Failed to <what>: <error>" and, when `report` is set, reports the error too. */
export function logFailure(what: string, error: unknown, report = false): void {
  console.error(`Failed to ${what}:`, error);
  if (report) reportError(error);
}
