// The app's state and actions, wired together apart from React: the rarely changing state in one store,
// the per-event scan progress in another, the lazily fetched tree levels in the tree loader, and one
// stable object of actions. `AppStateProvider` creates one core and hands it down.

import { getLanguage, loadLanguage, setLanguage } from '../../i18n';
import type { invokeCommand, listenEvent } from '../bridge';
import type { DialogId, DialogStack } from '../dialogStack';
import { initialActiveLanguage, PREF_KEYS, readAutoUpdate, readSkipSternWarning, readViewMode, writePref } from '../preferences';
import { logFailure, setReportTag } from '../reporting';
import type { ScanType, SessionSink, SessionTelemetry, TriggerSource } from '../sessionTelemetry';
import { createSessionTelemetry } from '../sessionTelemetry';
import { EMPTY_PROGRESS, type DiskSpace, type FileNode, type ScanProgress, type ScanState, type UiMessage, type ViewMode } from '../types';
import { STARTUP_UPDATE_DELAY_MS, type UpdateInfo } from '../updates';
import { createDuplicateActions, type DuplicateActions, type DuplicateResultsCache } from './duplicateSearch';
import { newestWins } from './newestWins';
import { createScanFlow, type ScanFlow } from './scanFlow';
import { runStartup } from './startup';
import { createStore, type ObjectStore, type Store } from './store';
import { createTreeLoader, type TreeLoader } from './treeLoading';
import { createUpdateScheduler } from './updateScheduling';

/** The state that changes now and then: screens, results, selection, settings. */
export interface AppSnapshot {
  scanState: ScanState;
  previousScanState: 'results' | 'duplicate-finder' | undefined;
  scanPath: string;
  scanResult: FileNode | undefined;
  navigationPath: FileNode[];
  checkedItems: FileNode[];
  diskStats: DiskSpace | undefined;
  /** The last error of the scan flow, translated when drawn. */
  error: UiMessage | undefined;
  duplicateResults: DuplicateResultsCache | undefined;
  activeLanguage: string;
  viewMode: ViewMode;
  skipSternWarning: boolean;
  isSandboxed: boolean | undefined;
  updateInfo: UpdateInfo | undefined;
}

export type ViewPaths = Record<ViewMode, FileNode[]>;

/** Every action, one object for the whole run: safe to capture in listeners registered once. */
export interface AppActions extends ScanFlow, DuplicateActions {
  /** Switches once the language's texts have loaded; of quick successive choices the last one wins. */
  changeLanguage(code: string): Promise<void>;
  setScanState(state: ScanState): void;
  setCheckedItems(items: FileNode[]): void;
  setNavigationPath(path: FileNode[]): void;
  /** Shows another view on the results screen and remembers it for the next run. */
  setViewMode(mode: ViewMode): void;
  setDuplicateResults(value: DuplicateResultsCache | undefined): void;
  /** Shows the duplicate finder for the current folder (the results screen and the menu open it). */
  openDuplicateFinder(): void;
  /** Records whether the next scan was asked for by a button or by the menu. */
  setTriggerSource(source: TriggerSource): void;
  /** The dialog stack, handed over by the level below `ModalProvider`. */
  attachDialogs(stack: DialogStack | undefined): void;
  openDialog(id: DialogId): void;
  /** A folder's children, from the scan or fetched; null while not fetched. */
  childrenOf(node: FileNode): FileNode[] | null;
  loadDirectory(node: FileNode): Promise<FileNode[]>;
  eagerLoadChildrenOf(node: FileNode): void;
  /** The newest state, for code that runs outside rendering. */
  getState(): AppSnapshot;
}

type Ref<T> = { current: T };

export interface AppCore {
  store: ObjectStore<AppSnapshot>;
  progress: Store<ScanProgress>;
  tree: TreeLoader;
  actions: AppActions;
  session: SessionTelemetry;
  homePathRef: Ref<string>;
  scanTypeRef: Ref<ScanType>;
  scanTriggerSourceRef: Ref<TriggerSource>;
  /** The remembered navigation path of each view. */
  viewPathsRef: Ref<ViewPaths>;
  /** Runs the start-up work; the returned function ends it. */
  start(): () => void;
}

export interface AppCoreDeps {
  invoke: typeof invokeCommand;
  listen: typeof listenEvent;
  target: Pick<Window, 'addEventListener' | 'removeEventListener'>;
  sessionSink: () => SessionSink | undefined;
  updateCheck(): Promise<UpdateInfo | null | undefined>;
  delay(ms: number): Promise<void>;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
}

const emptyViewPaths = (): ViewPaths => ({ column: [], list: [], treemap: [], sunburst: [] });

/** Loads the texts of the language the app will start in, so the first screen never flashes English. */
export async function loadStartupLanguage(): Promise<void> {
  try {
    await loadLanguage(initialActiveLanguage(getLanguage()));
  } catch (err) {
    logFailure('load the start-up language', err, true);
  }
}

export function createAppCore(deps: AppCoreDeps): AppCore {
  const activeLanguage = initialActiveLanguage(getLanguage());
  setLanguage(activeLanguage);
  const store = createStore<AppSnapshot>({
    scanState: 'welcome',
    previousScanState: undefined,
    scanPath: '',
    scanResult: undefined,
    navigationPath: [],
    checkedItems: [],
    diskStats: undefined,
    error: undefined,
    duplicateResults: undefined,
    activeLanguage,
    viewMode: readViewMode(),
    skipSternWarning: readSkipSternWarning(),
    isSandboxed: undefined,
    updateInfo: undefined,
  });
  const progress = createStore<ScanProgress>(EMPTY_PROGRESS);
  const tree = createTreeLoader((path) => deps.invoke('get_directory_children', { path }));
  const session = createSessionTelemetry(deps.sessionSink);
  const homePathRef: Ref<string> = { current: '' };
  const scanTypeRef: Ref<ScanType> = { current: 'home' };
  const scanTriggerSourceRef: Ref<TriggerSource> = { current: 'button' };
  const viewPathsRef: Ref<ViewPaths> = { current: emptyViewPaths() };
  let dialogs: DialogStack | undefined;
  const beginDiskQuery = newestWins<DiskSpace>((diskStats) => store.update({ diskStats }));

  const setScanState = (scanState: ScanState) => {
    const previous = scanState === 'results' || scanState === 'duplicate-finder' ? { previousScanState: scanState } : {};
    store.update({ scanState, ...previous });
  };
  const openDialog = (id: DialogId) => dialogs?.open(id);

  const flow = createScanFlow(
    {
      setScanState,
      setScanPath: (scanPath) => store.update({ scanPath }),
      clearDuplicateResults: () => store.update({ duplicateResults: undefined }),
      setError: (error) => store.update({ error }),
      setCheckedItems: (checkedItems) => store.update({ checkedItems }),
      resetProgress: () => progress.set(EMPTY_PROGRESS),
      beginDiskQuery,
      initScanResultState(root) {
        tree.reset();
        viewPathsRef.current = { column: [root], list: [root], treemap: [root], sunburst: [root] };
        store.update({ scanResult: root, navigationPath: [root], checkedItems: [root] });
      },
      eagerLoadChildrenOf: tree.eagerLoadChildrenOf,
      clearState() {
        tree.reset();
        viewPathsRef.current = emptyViewPaths();
        store.update({ scanResult: undefined, navigationPath: [], checkedItems: [], scanPath: '' });
        setScanState('welcome');
      },
      isSandboxed: () => store.get().isSandboxed,
      openDialog,
      scanTypeRef,
      scanTriggerSourceRef,
    },
    { invoke: deps.invoke, session, delay: deps.delay },
  );

  let languageChoice = 0;
  const actions: AppActions = {
    ...flow,
    ...createDuplicateActions(deps.invoke),
    openDuplicateFinder: () => setScanState('duplicate-finder'),
    async changeLanguage(code) {
      const choice = ++languageChoice;
      try {
        await loadLanguage(code);
      } catch (err) {
        logFailure('load language', err, true);
        return;
      }
      if (choice !== languageChoice) return;
      setLanguage(code);
      writePref(PREF_KEYS.language, code);
      setReportTag('language', code);
      // An equal copy of the selection, so everything that follows the selection refreshes.
      store.update({ activeLanguage: code, checkedItems: [...store.get().checkedItems] });
    },
    setScanState,
    setCheckedItems: (checkedItems) => store.update({ checkedItems }),
    setNavigationPath: (navigationPath) => store.update({ navigationPath }),
    setViewMode(viewMode) {
      writePref(PREF_KEYS.viewMode, viewMode);
      store.update({ viewMode });
    },
    setDuplicateResults: (duplicateResults) => store.update({ duplicateResults }),
    setTriggerSource: (source) => {
      scanTriggerSourceRef.current = source;
    },
    attachDialogs: (stack) => {
      dialogs = stack;
    },
    openDialog,
    childrenOf: tree.childrenOf,
    loadDirectory: tree.loadDirectory,
    eagerLoadChildrenOf: tree.eagerLoadChildrenOf,
    getState: store.get,
  };

  function start(): () => void {
    // The first run stores the language it starts in, so later runs keep it whatever the system says.
    writePref(PREF_KEYS.language, store.get().activeLanguage);
    setReportTag('language', store.get().activeLanguage);
    const updates = createUpdateScheduler({
      autoUpdate: readAutoUpdate,
      check: deps.updateCheck,
      onUpdate(updateInfo) {
        store.update({ updateInfo });
        openDialog('update');
      },
      onError: (err) => logFailure('check for updates', err),
      delayMs: STARTUP_UPDATE_DELAY_MS,
      setTimer: deps.setTimer,
      clearTimer: deps.clearTimer,
    });
    const unwatchSandbox = store.subscribe(() => updates.sandboxKnown(store.get().isSandboxed));
    const stopStartup = runStartup(
      {
        setSandboxed: (isSandboxed) => store.update({ isSandboxed }),
        setHomePath: (home) => {
          homePathRef.current = home;
        },
        beginDiskQuery,
        onProgress: (next) => progress.set(next),
        onScanStarted: () => session.markScanStarted(),
        onPageHide: () => session.sendTelemetrySessionEvent('app_closed'),
      },
      deps,
    );
    return () => {
      stopStartup();
      unwatchSandbox();
      updates.dispose();
    };
  }

  return { store, progress, tree, actions, session, homePathRef, scanTypeRef, scanTriggerSourceRef, viewPathsRef, start };
}
