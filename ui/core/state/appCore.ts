// The app's state and actions, wired together apart from React: the rarely changing state in one store,
// the per-event scan progress in another, the lazily fetched tree levels in the tree loader, and one
// stable object of actions. `AppStateProvider` creates one core and hands it down.

import { getLanguage, loadLanguage, setLanguage } from '../../i18n';
import type { invokeCommand, listenEvent } from '../bridge';
import type { DialogId, DialogStack } from '../dialogStack';
import { translate } from '../../i18n';
import { initialActiveLanguage, PREF_KEYS, readAutoUpdate, readSkipSternWarning, readViewMode, removePref, writePref } from '../preferences';
import { logFailure, setReportTag } from '../reporting';
import type { ScanType, SessionSink, SessionTelemetry, TriggerSource } from '../sessionTelemetry';
import { createSessionTelemetry, loadTelemetryInfo, setTelemetryLanguage } from '../sessionTelemetry';
import { EMPTY_PROGRESS, type DiskSpace, type FileNode, type ScanProgress, type ScanState, type UiMessage, type ViewMode } from '../types';
import { STARTUP_UPDATE_DELAY_MS, type UpdateInfo, updatesComeFromElsewhere } from '../updates';
import { createSelectionRunner, menuStateArgs, type ItemActionId } from './actions';
import { createDuplicateFinder, type DuplicateFinder } from './duplicateFinder';
import { createDuplicateActions, type DuplicateActions, type DuplicateResultsCache } from './duplicateSearch';
import { frameBatch } from './frameBatch';
import { createItemActions, writeSystemClipboard, type ItemActions } from './itemActions';
import { createNavigationActions, type NavigationActions } from './navigationActions';
import { newestWins } from './newestWins';
import { createTrashFlow } from './trashFlow';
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
  isPackageManaged: boolean | undefined;
  updateInfo: UpdateInfo | undefined;
}

export type ViewPaths = Record<ViewMode, FileNode[]>;

/** Every action, one object for the whole run: safe to capture in listeners registered once. */
export interface AppActions extends ScanFlow, NavigationActions, DuplicateActions {
  /** Switches once the language's texts have loaded; of quick successive choices the last one wins. */
  changeLanguage(code: string): Promise<void>;
  setScanState(state: ScanState): void;
  setCheckedItems(items: FileNode[]): void;
  setNavigationPath(path: FileNode[]): void;
  /** Shows another view on the results screen and remembers it for the next run. */
  setViewMode(mode: ViewMode): void;
  setDuplicateResults(value: DuplicateResultsCache | undefined): void;
  /** Opens an address in the default browser; the web view itself never navigates. */
  openExternal(url: string): void;
  /** Starts the installed version and ends this one. */
  relaunchApp(): Promise<void>;
  /** Stores the update the dialog "update" offers (a later check that finds one replaces it). */
  setUpdateInfo(update: UpdateInfo | undefined): void;
  /** Shows the duplicate finder for the current folder (the results screen and the menu open it). */
  openDuplicateFinder(): void;
  /** The duplicate finder's flow for the app's folder, for one showing of its screen. */
  createDuplicateFinder(): DuplicateFinder;
  /** The duplicate screen's clean request, run by the Delete key while that screen shows; returns the undo. */
  registerDuplicateCleanRequest(request: () => void): () => void;
  requestDuplicateClean(): void;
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

  /** Starts the move to the Trash: blocked check, then the confirmation. Without items, the selection. */
  triggerTrash(items?: FileNode[]): void;
  confirmTrash(): void;
  executeActualTrash(): Promise<void>;
  /** Moves paths straight to the Trash and updates the tree; fails with the back end's error. */
  trashPaths(paths: string[]): Promise<void>;
  /** The items the open Trash dialogs are about. */
  pendingTrashItems(): FileNode[];
  handleSkipSternWarningChange(skip: boolean): void;
  /** Forgets the stern warning's skip setting and says so in a plain alert. */
  resetWarnings(): void;
  /** Open, reveal, preview, copy path, fetch children and kind texts, for the views. */
  itemActions: ItemActions;
  /** For the keyboard and the native menu: runs an item action on the newest selection when it applies. */
  runSelectionAction(id: ItemActionId): boolean;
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
  /** The platform's plain alert box with one button. */
  alert?(message: string): void;
  writeClipboard?(text: string): Promise<void>;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
  /** Runs `run` before the next repaint (requestAnimationFrame). */
  requestFrame(run: () => void): unknown;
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
    isPackageManaged: undefined,
    updateInfo: undefined,
  });
  const progress = createStore<ScanProgress>(EMPTY_PROGRESS);
  // Progress is drawn at most once per frame, whatever the rate of events.
  const progressFrames = frameBatch<ScanProgress>(progress.set, deps.requestFrame);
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
      resetProgress: () => {
        progressFrames.drop();
        progress.set(EMPTY_PROGRESS);
      },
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
  const setViewMode = (viewMode: ViewMode) => {
    writePref(PREF_KEYS.viewMode, viewMode);
    store.update({ viewMode });
  };
  const setCheckedItems = (checkedItems: FileNode[]) => store.update({ checkedItems });
  const setNavigationPath = (navigationPath: FileNode[]) => store.update({ navigationPath });
  const setViewPaths = (paths: ViewPaths) => {
    viewPathsRef.current = paths;
  };

  const navigation = createNavigationActions({
    scanState: () => store.get().scanState,
    root: () => store.get().scanResult,
    path: () => store.get().navigationPath,
    checked: () => store.get().checkedItems,
    viewMode: () => store.get().viewMode,
    viewPaths: () => viewPathsRef.current,
    setNavigationPath,
    setCheckedItems,
    setViewPaths,
    setViewMode,
    loadDirectory: tree.loadDirectory,
    eagerLoadChildrenOf: tree.eagerLoadChildrenOf,
    childrenOf: tree.childrenOf,
  });

  const trash = createTrashFlow(
    {
      checked: () => store.get().checkedItems,
      root: () => store.get().scanResult,
      path: () => store.get().navigationPath,
      viewPaths: () => viewPathsRef.current,
      viewMode: () => store.get().viewMode,
      homePath: () => homePathRef.current,
      skipSternWarning: readSkipSternWarning,
      setScanResult: (scanResult) => store.update({ scanResult }),
      setNavigationPath,
      setCheckedItems,
      setViewPaths,
      openDialog,
      closeDialog: (id) => dialogs?.close(id),
      trackDeletion: (item) => session.trackDeletion(item),
      childrenOf: tree.childrenOf,
    },
    { invoke: deps.invoke },
  );

  const itemActions = createItemActions({ invoke: deps.invoke, loadDirectory: tree.loadDirectory, writeClipboard: deps.writeClipboard ?? writeSystemClipboard });
  let duplicateClean: (() => void) | undefined;
  const duplicateSearch = createDuplicateActions(deps.invoke);
  const runSelectionAction = createSelectionRunner({
    facts: store.get,
    invoke: deps.invoke,
    writeClipboard: deps.writeClipboard ?? writeSystemClipboard,
    triggerTrash: trash.triggerTrash,
    requestDuplicateClean: () => duplicateClean?.(),
  });

  const actions: AppActions = {
    ...flow,
    ...navigation,
    ...duplicateSearch,
    openDuplicateFinder: () => setScanState('duplicate-finder'),
    createDuplicateFinder: () =>
      createDuplicateFinder({
        initialPath: store.get().scanPath,
        readCache: () => store.get().duplicateResults,
        setCache: (duplicateResults) => store.update({ duplicateResults }),
        sandboxed: () => store.get().isSandboxed,
        search: duplicateSearch,
        items: itemActions,
        // Through the Trash flow's direct move, so a loaded scan tree loses the files too.
        trashPaths: trash.trashPaths,
        leave: () => setScanState('welcome'),
        setCheckedItems,
        registerCleanRequest: (request) => actions.registerDuplicateCleanRequest(request),
        setTimer: deps.setTimer,
        clearTimer: deps.clearTimer,
      }),
    registerDuplicateCleanRequest(request) {
      duplicateClean = request;
      return () => {
        if (duplicateClean === request) duplicateClean = undefined;
      };
    },
    requestDuplicateClean: () => duplicateClean?.(),
    triggerTrash: trash.triggerTrash,
    confirmTrash: trash.confirmTrash,
    executeActualTrash: trash.executeActualTrash,
    trashPaths: trash.trashPaths,
    pendingTrashItems: trash.pendingItems,
    handleSkipSternWarningChange(skip) {
      writePref(PREF_KEYS.skipSternWarning, skip ? 'true' : 'false');
      store.update({ skipSternWarning: skip });
    },
    resetWarnings() {
      removePref(PREF_KEYS.skipSternWarning);
      store.update({ skipSternWarning: false });
      (deps.alert ?? ((m: string) => window.alert(m)))(translate('warnings_reset_msg'));
    },
    itemActions,
    runSelectionAction: (id) => runSelectionAction(id),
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
      setTelemetryLanguage(session, code, setReportTag);
      // An equal copy of the selection, so everything that follows the selection refreshes.
      store.update({ activeLanguage: code, checkedItems: [...store.get().checkedItems] });
    },
    setScanState,
    setCheckedItems,
    setNavigationPath,
    setViewMode,
    setDuplicateResults: (duplicateResults) => store.update({ duplicateResults }),
    openExternal: (url) => void deps.invoke('open_url', { url }).catch((err) => console.error('Failed to open url:', err)),
    relaunchApp: () => deps.invoke('relaunch_app').then(() => undefined),
    setUpdateInfo: (updateInfo) => store.update({ updateInfo }),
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
    setTelemetryLanguage(session, store.get().activeLanguage, setReportTag);
    void loadTelemetryInfo(session, () => deps.invoke('get_system_telemetry'), setReportTag);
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
    const unwatchUpdateSource = store.subscribe(() => {
      const { isSandboxed, isPackageManaged } = store.get();
      updates.elsewhereKnown(updatesComeFromElsewhere(isSandboxed, isPackageManaged));
    });
    // The native menu enables its item commands from this; until it listens, a failure is only logged.
    let reported: string | undefined;
    const reportMenuState = () => {
      const args = menuStateArgs(store.get());
      const key = JSON.stringify(args);
      if (key === reported) return;
      reported = key;
      deps.invoke('update_menu_state', args).catch((err) => logFailure('update menu state', err));
    };
    reportMenuState();
    const unwatchMenu = store.subscribe(reportMenuState);
    const stopStartup = runStartup(
      {
        setSandboxed: (isSandboxed) => store.update({ isSandboxed }),
        setPackageManaged: (isPackageManaged) => store.update({ isPackageManaged }),
        setHomePath: (home) => {
          homePathRef.current = home;
        },
        beginDiskQuery,
        onProgress: progressFrames.push,
        onScanStarted: () => session.markScanStarted(),
        onPageHide: () => session.sendTelemetrySessionEvent('app_closed'),
      },
      deps,
    );
    return () => {
      stopStartup();
      unwatchUpdateSource();
      unwatchMenu();
      updates.dispose();
    };
  }

  return { store, progress, tree, actions, session, homePathRef, scanTypeRef, scanTriggerSourceRef, viewPathsRef, start };
}
