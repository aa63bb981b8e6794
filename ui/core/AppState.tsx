// `AppStateProvider` creates the app core (state/appCore.ts) and hands it down; it holds no logic.
//
// Which hook to use:
// - `useAppActions()`  every action (scans, language, selection, view mode, tree loading, dialogs). The
//                      object never changes, so it never re-renders anything and is safe in listeners
//                      registered once; `getState()` on it reads the newest state outside rendering.
// - `useAppSelector(s => s.field)`  one piece of the rarely changing state; the component re-renders only
//                      when that piece changes. Return a stored value, not a new object or array.
// - `useScanProgress()`  the per-event scan progress, for the scanning screen only.
// - `useLoadTrigger()`  a number that changes whenever a lazily fetched folder level arrives; views that
//                      read children through `childrenOf` depend on it.
// - `useAppCore()`      the core itself, for the rare code that needs the session or the refs.
// - `useAppState()`     everything at once, re-rendering on every state change; kept for old code only.

import { createContext, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import { invokeCommand, listenEvent } from './bridge';
import { currentSessionSink } from './sessionTelemetry';
import { createAppCore, type AppActions, type AppCore, type AppSnapshot } from './state/appCore';
import type { ScanProgress } from './types';
import { runStartupUpdateCheck } from './updates';

export type { AppActions, AppCore, AppSnapshot } from './state/appCore';
export type { ScanState } from './types';

const AppCoreContext = createContext<AppCore | undefined>(undefined);

function defaultCore(): AppCore {
  return createAppCore({
    invoke: invokeCommand,
    listen: listenEvent,
    target: window,
    sessionSink: currentSessionSink,
    updateCheck: runStartupUpdateCheck,
    delay: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    requestFrame: (run) => requestAnimationFrame(run),
  });
}

export function AppStateProvider({ children, core: given }: { children: ReactNode; core?: AppCore }) {
  const [core] = useState(() => given ?? defaultCore());
  useEffect(() => core.start(), [core]);
  return <AppCoreContext.Provider value={core}>{children}</AppCoreContext.Provider>;
}

export function useAppCore(): AppCore {
  const core = useContext(AppCoreContext);
  if (!core) throw new Error('Kelvara state hooks must be used inside AppStateProvider');
  return core;
}

export function useAppActions(): AppActions {
  return useAppCore().actions;
}

export function useAppSelector<T>(select: (state: AppSnapshot) => T): T {
  const { store } = useAppCore();
  return useSyncExternalStore(store.subscribe, () => select(store.get()));
}

export function useScanProgress(): ScanProgress {
  const { progress } = useAppCore();
  return useSyncExternalStore(progress.subscribe, progress.get);
}

export function useLoadTrigger(): number {
  const { tree } = useAppCore();
  return useSyncExternalStore(tree.subscribe, tree.version);
}

/** Everything at once; prefer the hooks above, which re-render less. */
export interface AppState extends AppSnapshot {
  loadTrigger: number;
  handle: AppActions;
  session: AppCore['session'];
  scanTypeRef: AppCore['scanTypeRef'];
  scanTriggerSourceRef: AppCore['scanTriggerSourceRef'];
  homePathRef: AppCore['homePathRef'];
  viewPathsRef: AppCore['viewPathsRef'];
  setScanState: AppActions['setScanState'];
  setCheckedItems: AppActions['setCheckedItems'];
  setViewMode: AppActions['setViewMode'];
  setDuplicateResults: AppActions['setDuplicateResults'];
  attachDialogs: AppActions['attachDialogs'];
}

export function useAppState(): AppState {
  const core = useAppCore();
  const snapshot = useSyncExternalStore(core.store.subscribe, core.store.get);
  const loadTrigger = useLoadTrigger();
  const { actions } = core;
  return {
    ...snapshot,
    loadTrigger,
    handle: actions,
    session: core.session,
    scanTypeRef: core.scanTypeRef,
    scanTriggerSourceRef: core.scanTriggerSourceRef,
    homePathRef: core.homePathRef,
    viewPathsRef: core.viewPathsRef,
    setScanState: actions.setScanState,
    setCheckedItems: actions.setCheckedItems,
    setViewMode: actions.setViewMode,
    setDuplicateResults: actions.setDuplicateResults,
    attachDialogs: actions.attachDialogs,
  };
}
