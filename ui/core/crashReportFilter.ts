// Sends each distinct error once per version: the register under `kelvara-reported-errors` remembers the
// errors already sent by the running version and forgets those of earlier versions at its next write.

import { APP_VERSION } from './version';

export const REPORTED_ERRORS_KEY = 'kelvara-reported-errors';

export interface FilterableEvent {
  message?: string;
  exception?: { values?: Array<{ type?: string; value?: string }> };
}

interface RegisterEntry {
  version: string;
  timestamp: number;
}

export interface FilterEnv {
  storage: () => Storage | undefined;
  version?: string;
  now?: () => number;
}

const pageStorage = () => {
  try {
    return window.localStorage ?? undefined;
  } catch {
    return undefined;
  }
};

function readRegister(storage: Storage): Record<string, RegisterEntry> {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(REPORTED_ERRORS_KEY) ?? '{}');
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, RegisterEntry>) : {};
  } catch {
    return {};
  }
}

/** True: send the event. Any failure inside means send. */
export function crashReportFilter(event: FilterableEvent, env: FilterEnv = { storage: pageStorage }): boolean {
  try {
    const storage = env.storage();
    if (!storage) return true;
    const first = event.exception?.values?.[0];
    const message = first?.value || event.message || '';
    if (!message) return true;
    const key = `${first?.type || 'Error'}:${message}`;
    const version = env.version ?? APP_VERSION;
    const register = readRegister(storage);
    if (register[key]?.version === version) return false;
    const next: Record<string, RegisterEntry> = {};
    for (const [k, entry] of Object.entries(register)) {
      if (entry && typeof entry === 'object' && entry.version === version) next[k] = entry;
    }
    next[key] = { version, timestamp: (env.now ?? Date.now)() };
    try {
      storage.setItem(REPORTED_ERRORS_KEY, JSON.stringify(next));
    } catch {
      return true;
    }
    return true;
  } catch {
    return true;
  }
}
