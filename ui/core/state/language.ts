// The UI's language: the one a run starts in, its texts loaded before the first screen, and the switch to
// another, which waits for its texts (of quick successive choices the last one wins).

import { getLanguage, loadLanguage, setLanguage } from '../../i18n';
import { initialActiveLanguage, PREF_KEYS, writePref } from '../preferences';
import { logFailure, setReportTag } from '../reporting';
import { setTelemetryLanguage, type SessionTelemetry } from '../sessionTelemetry';
import type { AppSnapshot } from './appState';
import type { ObjectStore } from './store';

/** Loads the texts of the language the app will start in, so the first screen never flashes English. */
export async function loadStartupLanguage(): Promise<void> {
  try {
    await loadLanguage(initialActiveLanguage(getLanguage()));
  } catch (err) {
    logFailure('load the start-up language', err, true);
  }
}

/** Sets the language the run starts in and returns it. */
export function startingLanguage(): string {
  const code = initialActiveLanguage(getLanguage());
  setLanguage(code);
  return code;
}

/** The first run stores the language it starts in, so later runs keep it whatever the system says. */
export function keepStartingLanguage(store: ObjectStore<AppSnapshot>, session: SessionTelemetry): void {
  writePref(PREF_KEYS.language, store.get().activeLanguage);
  setTelemetryLanguage(session, store.get().activeLanguage, setReportTag);
}

export function createLanguageSwitch(store: ObjectStore<AppSnapshot>, session: SessionTelemetry): (code: string) => Promise<void> {
  let choice = 0;
  return async (code) => {
    const mine = ++choice;
    try {
      await loadLanguage(code);
    } catch (err) {
      logFailure('load language', err, true);
      return;
    }
    if (mine !== choice) return;
    setLanguage(code);
    writePref(PREF_KEYS.language, code);
    setTelemetryLanguage(session, code, setReportTag);
    // An equal copy of the selection, so everything that follows the selection refreshes.
    store.update({ activeLanguage: code, checkedItems: [...store.get().checkedItems] });
  };
}
