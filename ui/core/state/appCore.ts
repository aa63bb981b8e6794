// The app's state and actions, wired together apart from React: the rarely changing state in one store,
// the per-event scan progress in another, the lazily fetched tree levels in the tree loader, and one
// stable object of actions. `AppStateProvider` creates one core and hands it down.

import type { invokeCommand, listenEvent } from '../bridge';
import type { DialogId, DialogStack } from '../dialogStack';
import { translate } from '../../i18n';
import { PREF_KEYS, readSkipSternWarning, removePref, writePref } from '../preferences';
import { setReportTag } from '../reporting';
import type { ScanType, SessionSink, SessionTelemetry, TriggerSource } from '../sessionTelemetry';
import { createSessionTelemetry, loadTelemetryInfo } from '../sessionTelemetry';
import { EMPTY_PROGRESS, type DiskSpace, type FileNode, type ScanProgress, type ScanState, type ViewMode } from '../types';
import type { UpdateInfo } from '../updates';
import { createSelectionRunner, hasFileBehind, presenceRule } from './actions';
import type { AppActions } from './appActions';
import { createAppStore, emptyViewPaths, type AppSnapshot, type Ref, type ViewPaths } from './appState';
import { watchMenuState, watchUpdates } from './appWatchers';
import { createCompareFlow } from './compareFlow';
import { createDuplicateFinder } from './duplicateFinder';
import { createDuplicateActions } from './duplicateSearch';
import { frameBatch } from './frameBatch';
import { createItemActions, writeSystemClipboard } from './itemActions';
import { createLanguageSwitch, keepStartingLanguage, startingLanguage } from './language';
import { createNavigationActions } from './navigationActions';
import { newestWins } from './newestWins';
import { pathArgs } from './itemPaths';
import { createPathPresence } from './pathPresence';
import { createSavedScanFlow } from './savedScan';
import { createScanFlow } from './scanFlow';
import { runStartup } from './startup';
import { createStore, type ObjectStore, type Store } from './store';
import { createTrashFlow } from './trashFlow';
import { createTreeLoader, type TreeLoader } from './treeLoading';

export type { AppActions } from './appActions';
export type { AppSnapshot, ViewPaths } from './appState';
export { loadStartupLanguage } from './language';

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

export function createAppCore(deps: AppCoreDeps): AppCore {
  const store = createAppStore(startingLanguage());
  const progress = createStore<ScanProgress>(EMPTY_PROGRESS);
  // Progress is drawn at most once per frame, whatever the rate of events.
  const progressFrames = frameBatch<ScanProgress>(progress.set, deps.requestFrame);
  const tree = createTreeLoader((path, pathBytes) => deps.invoke('get_directory_children', pathArgs(path, pathBytes)), deps.requestFrame);
  // After a scan or an opened scan, the folders below the root are fetched once the results are drawn: sent
  // before, their hundreds of requests held back the first drawing of the results.
  const eagerLoadAfterDrawing = (root: FileNode) =>
    deps.requestFrame(() =>
      deps.setTimer(() => {
        if (store.get().scanResult === root) tree.eagerLoadChildrenOf(root);
      }, 0),
    );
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
  const setError = (error: AppSnapshot['error']) => store.update({ error });

  const presence = createPathPresence({ invoke: deps.invoke, get: () => store.get().pathPresence, set: (pathPresence) => store.update({ pathPresence }) });
  const compare = createCompareFlow({ get: () => store.get().compare, set: (compare) => store.update({ compare }), setError }, deps.invoke);
  /** Whatever tree comes next, nothing of the one before (its origin, its comparison, its paths) stays. */
  const forgetShownTree = () => {
    compare.stopComparing();
    presence.reset();
    store.update({ savedScan: undefined, historyHasEarlier: false });
  };
  const installTree = (root: FileNode) => {
    tree.reset();
    viewPathsRef.current = { column: [root], list: [root], treemap: [root], sunburst: [root] };
    store.update({ scanResult: root, navigationPath: [root], checkedItems: [root] });
  };
  const saved = createSavedScanFlow(
    {
      scanState: () => store.get().scanState,
      root: () => store.get().scanResult,
      saved: () => store.get().savedScan,
      setError,
      installSaved(root, savedScan) {
        forgetShownTree();
        installTree(root);
        store.update({ savedScan, scanPath: savedScan.root });
        setScanState('results');
        eagerLoadAfterDrawing(root);
      },
      setHistoryHasEarlier: (historyHasEarlier) => store.update({ historyHasEarlier }),
      now: () => Date.now(),
    },
    deps.invoke,
  );

  const flow = createScanFlow(
    {
      setScanState,
      setScanPath: (scanPath) => store.update({ scanPath }),
      clearDuplicateResults: () => store.update({ duplicateResults: undefined }),
      setError,
      setCheckedItems: (checkedItems) => store.update({ checkedItems }),
      resetProgress: () => {
        progressFrames.drop();
        progress.set(EMPTY_PROGRESS);
      },
      beginDiskQuery,
      initScanResultState(root, kept) {
        forgetShownTree();
        installTree(root);
        // A scan not kept is newer than every kept one.
        void saved.checkHistory(root.path, kept ? kept.taken_at : null, kept?.file);
      },
      eagerLoadChildrenOf: eagerLoadAfterDrawing,
      clearState() {
        forgetShownTree();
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

  const itemActions = createItemActions({
    invoke: deps.invoke,
    loadDirectory: tree.loadDirectory,
    writeClipboard: deps.writeClipboard ?? writeSystemClipboard,
    mayTouch: (path) => presenceRule(store.get().savedScan, store.get().pathPresence)?.(path) ?? true,
  });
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
    ...compare,
    openSavedScan: saved.openSavedScan,
    exportScan: saved.exportScan,
    clearScanHistory: saved.clearScanHistory,
    dismissError: () => setError(undefined),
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
    changeLanguage: createLanguageSwitch(store, session),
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
    keepStartingLanguage(store, session);
    void loadTelemetryInfo(session, () => deps.invoke('get_system_telemetry'), setReportTag);
    const unwatchUpdates = watchUpdates(store, deps, openDialog);
    const unwatchMenu = watchMenuState(store, deps.invoke);
    // On a saved scan the keyboard, the menu and the sidebar act on the selection: learn whether it exists here.
    const unwatchPresence = store.subscribe(() => {
      const { savedScan, scanState, checkedItems } = store.get();
      if (savedScan && scanState === 'results') presence.request(checkedItems.filter(hasFileBehind));
    });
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
      unwatchUpdates();
      unwatchMenu();
      unwatchPresence();
    };
  }

  return { store, progress, tree, actions, session, homePathRef, scanTypeRef, scanTriggerSourceRef, viewPathsRef, start };
}
