// All UI state lives in `AppStateProvider`; screens read it and change it through `handle`.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { getLanguage, setLanguage } from '../i18n';
import { invokeCommand, listenEvent } from './bridge';
import type { DialogId, DialogStack } from './dialogStack';
import { initialActiveLanguage, PREF_KEYS, readAutoUpdate, readSkipSternWarning, readViewMode, writePref, type ViewMode } from './preferences';
import { logFailure, setReportTag } from './reporting';
import { createScanFlow, type ScanFlow, type ScanState } from './scanFlow';
import { createDuplicateActions, type DuplicateActions, type DuplicateResultsCache } from './state/duplicateSearch';
import { createSessionTelemetry, currentSessionSink, type ScanType, type SessionTelemetry, type TriggerSource } from './sessionTelemetry';
import { EMPTY_PROGRESS, type DiskSpace, type FileNode, type ScanProgress } from './types';
import { runStartupUpdateCheck, STARTUP_UPDATE_DELAY_MS, type UpdateInfo } from './updates';

export type { ScanState } from './scanFlow';

type Ref<T> = { current: T };

export interface AppHandle extends ScanFlow, DuplicateActions {
  changeLanguage(code: string): void;
  /** Shows the duplicate finder for the current folder (the results screen and the menu open it). */
  openDuplicateFinder(): void;
}

export interface AppState {
  scanState: ScanState;
  previousScanState: 'results' | 'duplicate-finder' | undefined;
  scanPath: string;
  scanResult: FileNode | undefined;
  navigationPath: FileNode[];
  checkedItems: FileNode[];
  loadTrigger: number;
  progress: ScanProgress;
  diskStats: DiskSpace | undefined;
  errorMsg: string;
  duplicateResults: DuplicateResultsCache | undefined;
  activeLanguage: string;
  viewMode: ViewMode;
  skipSternWarning: boolean;
  isSandboxed: boolean | undefined;
  updateInfo: UpdateInfo | undefined;

  // Latest-value mirrors for listeners registered once.
  scanStateRef: Ref<ScanState>;
  scanResultRef: Ref<FileNode | undefined>;
  checkedItemsRef: Ref<FileNode[]>;
  navigationPathRef: Ref<FileNode[]>;
  isSandboxedRef: Ref<boolean | undefined>;
  homePathRef: Ref<string>;
  scanTypeRef: Ref<ScanType>;
  scanTriggerSourceRef: Ref<TriggerSource>;
  viewPathsRef: Ref<Record<ViewMode, FileNode[]>>;
  pendingLoadsRef: Ref<Map<string, Promise<FileNode[]>>>;
  session: SessionTelemetry;

  setScanState(state: ScanState): void;
  setCheckedItems(items: FileNode[]): void;
  /** Shows another view on the results screen and remembers it for the next run. */
  setViewMode(mode: ViewMode): void;
  setDuplicateResults(value: DuplicateResultsCache | undefined): void;
  /** Stores the update the dialog "update" offers (a later check that finds one replaces it). */
  setUpdateInfo(update: UpdateInfo | undefined): void;
  /** The dialog stack, handed over by the level below `ModalProvider`. */
  attachDialogs(stack: DialogStack | undefined): void;
  handle: AppHandle;
}

const AppStateContext = createContext<AppState | undefined>(undefined);

export function useAppState(): AppState {
  const state = useContext(AppStateContext);
  if (!state) throw new Error('useAppState must be used inside AppStateProvider');
  return state;
}

const emptyViewPaths = (): Record<ViewMode, FileNode[]> => ({ column: [], list: [], treemap: [], sunburst: [] });

export function AppStateProvider({ children }: { children: ReactNode }) {
  const [scanState, setScanStateRaw] = useState<ScanState>('welcome');
  const [previousScanState, setPreviousScanState] = useState<AppState['previousScanState']>(undefined);
  const [scanPath, setScanPath] = useState('');
  const [scanResult, setScanResultRaw] = useState<FileNode | undefined>(undefined);
  const [navigationPath, setNavigationPathRaw] = useState<FileNode[]>([]);
  const [checkedItems, setCheckedItemsRaw] = useState<FileNode[]>([]);
  const [loadTrigger, setLoadTrigger] = useState(0);
  const [progress, setProgress] = useState<ScanProgress>(EMPTY_PROGRESS);
  const [diskStats, setDiskStats] = useState<DiskSpace | undefined>(undefined);
  const [errorMsg, setErrorMsg] = useState('');
  const [duplicateResults, setDuplicateResults] = useState<DuplicateResultsCache | undefined>(undefined);
  const [activeLanguage, setActiveLanguage] = useState(() => {
    const code = initialActiveLanguage(getLanguage());
    setLanguage(code);
    return code;
  });
  const [viewMode, setViewModeRaw] = useState<ViewMode>(readViewMode);
  const [skipSternWarning] = useState(readSkipSternWarning);
  const [isSandboxed, setIsSandboxedRaw] = useState<boolean | undefined>(undefined);
  const [updateInfo, setUpdateInfo] = useState<UpdateInfo | undefined>(undefined);

  const scanStateRef = useRef<ScanState>('welcome');
  const scanResultRef = useRef<FileNode | undefined>(undefined);
  const checkedItemsRef = useRef<FileNode[]>([]);
  const navigationPathRef = useRef<FileNode[]>([]);
  const isSandboxedRef = useRef<boolean | undefined>(undefined);
  const homePathRef = useRef('');
  const scanTypeRef = useRef<ScanType>('home');
  const scanTriggerSourceRef = useRef<TriggerSource>('button');
  const viewPathsRef = useRef(emptyViewPaths());
  const pendingLoadsRef = useRef(new Map<string, Promise<FileNode[]>>());
  const dialogsRef = useRef<DialogStack | undefined>(undefined);
  const [session] = useState(() => createSessionTelemetry(currentSessionSink));

  // Setters that keep the mirrors current at once, not only after the next render.
  const setScanState = useCallback((next: ScanState) => {
    scanStateRef.current = next;
    if (next === 'results' || next === 'duplicate-finder') setPreviousScanState(next);
    setScanStateRaw(next);
  }, []);
  const setCheckedItems = useCallback((items: FileNode[]) => {
    checkedItemsRef.current = items;
    setCheckedItemsRaw(items);
  }, []);
  const setNavigationPath = useCallback((path: FileNode[]) => {
    navigationPathRef.current = path;
    setNavigationPathRaw(path);
  }, []);
  const setScanResult = useCallback((root: FileNode | undefined) => {
    scanResultRef.current = root;
    setScanResultRaw(root);
  }, []);
  const setIsSandboxed = useCallback((value: boolean | undefined) => {
    isSandboxedRef.current = value;
    setIsSandboxedRaw(value);
  }, []);

  const loadDirectory = useCallback((node: FileNode): Promise<FileNode[]> => {
    if (node.children) return Promise.resolve(node.children);
    const pending = pendingLoadsRef.current.get(node.path);
    if (pending) return pending;
    const pendingLoads = pendingLoadsRef.current;
    const request = invokeCommand('get_directory_children', { path: node.path }).then(
      (children) => {
        if (pendingLoads.get(node.path) === request) pendingLoads.delete(node.path);
        // Stored into the very node, so every path and view holding it sees the children.
        node.children = children;
        setLoadTrigger((n) => n + 1);
        return children;
      },
      (err: unknown) => {
        if (pendingLoads.get(node.path) === request) pendingLoads.delete(node.path);
        throw err;
      },
    );
    pendingLoads.set(node.path, request);
    return request;
  }, []);

  const eagerLoadChildrenOf = useCallback(
    (node: FileNode) => {
      for (const child of node.children ?? []) {
        if (child.is_dir && child.children === null) loadDirectory(child).catch(() => {});
      }
    },
    [loadDirectory],
  );

  const initScanResultState = useCallback(
    (root: FileNode) => {
      setScanResult(root);
      setNavigationPath([root]);
      setCheckedItems([root]);
      viewPathsRef.current = { column: [root], list: [root], treemap: [root], sunburst: [root] };
    },
    [setScanResult, setNavigationPath, setCheckedItems],
  );

  const clearState = useCallback(() => {
    pendingLoadsRef.current = new Map();
    setScanResult(undefined);
    setNavigationPath([]);
    setCheckedItems([]);
    viewPathsRef.current = emptyViewPaths();
    setScanPath('');
    setScanState('welcome');
  }, [setScanResult, setNavigationPath, setCheckedItems, setScanState]);

  const flow = useMemo(
    () =>
      createScanFlow(
        {
          setScanState,
          setScanPath,
          clearDuplicateResults: () => setDuplicateResults(undefined),
          setErrorMsg,
          setCheckedItems,
          resetProgress: () => setProgress(EMPTY_PROGRESS),
          setDiskStats,
          initScanResultState,
          eagerLoadChildrenOf,
          clearState,
          isSandboxed: () => isSandboxedRef.current,
          openDialog: (id: DialogId) => dialogsRef.current?.open(id),
          scanTypeRef,
          scanTriggerSourceRef,
        },
        { invoke: invokeCommand, session, delay: (ms) => new Promise((resolve) => setTimeout(resolve, ms)) },
      ),
    [setScanState, setCheckedItems, initScanResultState, eagerLoadChildrenOf, clearState, session],
  );

  const changeLanguage = useCallback(
    (code: string) => {
      setLanguage(code);
      setActiveLanguage(code);
      // An equal copy of the selection, so everything that follows the selection refreshes.
      setCheckedItems([...checkedItemsRef.current]);
    },
    [setCheckedItems],
  );

  const duplicateActions = useMemo(() => createDuplicateActions(invokeCommand), []);
  const openDuplicateFinder = useCallback(() => setScanState('duplicate-finder'), [setScanState]);
  const handle = useMemo<AppHandle>(
    () => ({ ...flow, ...duplicateActions, changeLanguage, openDuplicateFinder }),
    [flow, duplicateActions, changeLanguage, openDuplicateFinder],
  );

  // Start-up, once.
  useEffect(() => {
    let disposed = false;
    invokeCommand('check_app_sandboxed').then(
      (value) => !disposed && setIsSandboxed(value === true),
      (err) => logFailure('check app sandbox', err, true),
    );
    invokeCommand('get_home_dir')
      .then((home) => invokeCommand('get_disk_space', { path: home }))
      .then(
        (stats) => !disposed && setDiskStats(stats),
        (err) => logFailure('get disk space', err, true),
      );
    invokeCommand('get_home_dir').then(
      (home) => {
        if (!disposed) homePathRef.current = home;
      },
      (err) => logFailure('get home directory', err, true),
    );
    const unlistenProgress = listenEvent('scan-progress', ({ payload }) => {
      if (payload) setProgress(payload);
    });
    const unlistenStarted = listenEvent('scan-started', () => session.markScanStarted());
    // Quitting or reloading during a scan still closes its session.
    const onPageHide = () => session.sendTelemetrySessionEvent('app_closed');
    window.addEventListener('pagehide', onPageHide);
    return () => {
      disposed = true;
      unlistenProgress();
      unlistenStarted();
      window.removeEventListener('pagehide', onPageHide);
    };
  }, [session, setIsSandboxed]);

  // The start-up update check, once it is known that the app is not sandboxed.
  const updateScheduled = useRef(false);
  useEffect(() => {
    if (isSandboxed !== false || updateScheduled.current || !readAutoUpdate()) return;
    updateScheduled.current = true;
    const timer = setTimeout(() => {
      runStartupUpdateCheck().then(
        (info) => {
          if (!info) return;
          setUpdateInfo(info);
          dialogsRef.current?.open('update');
        },
        (err) => logFailure('check for updates', err),
      );
    }, STARTUP_UPDATE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [isSandboxed]);

  useEffect(() => {
    writePref(PREF_KEYS.language, activeLanguage);
    setReportTag('language', activeLanguage);
  }, [activeLanguage]);

  const setViewMode = useCallback((mode: ViewMode) => {
    writePref(PREF_KEYS.viewMode, mode);
    setViewModeRaw(mode);
  }, []);

  const attachDialogs = useCallback((stack: DialogStack | undefined) => {
    dialogsRef.current = stack;
  }, []);

  const value: AppState = {
    scanState,
    previousScanState,
    scanPath,
    scanResult,
    navigationPath,
    checkedItems,
    loadTrigger,
    progress,
    diskStats,
    errorMsg,
    duplicateResults,
    activeLanguage,
    viewMode,
    skipSternWarning,
    isSandboxed,
    updateInfo,
    scanStateRef,
    scanResultRef,
    checkedItemsRef,
    navigationPathRef,
    isSandboxedRef,
    homePathRef,
    scanTypeRef,
    scanTriggerSourceRef,
    viewPathsRef,
    pendingLoadsRef,
    session,
    setScanState,
    setCheckedItems,
    setViewMode,
    setDuplicateResults,
    setUpdateInfo,
    attachDialogs,
    handle,
  };
  return <AppStateContext.Provider value={value}>{children}</AppStateContext.Provider>;
}
