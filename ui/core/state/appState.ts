// The app's state: the snapshot of what changes now and then, its first value, and the remembered path of
// each view. No behaviour here; the flows change it through their setters.

import { readSkipSternWarning, readViewMode } from '../preferences';
import type { DiskSpace, FileNode, SavedScanInfo, ScanState, UiMessage, ViewMode } from '../types';
import type { UpdateInfo } from '../updates';
import type { CompareState } from './compare';
import type { DuplicateResultsCache } from './duplicateSearch';
import type { PathPresence } from './pathPresence';
import { createStore, type ObjectStore } from './store';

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
  /** Where the shown tree came from when it is an opened saved scan. */
  savedScan: SavedScanInfo | undefined;
  /** The comparison shown over the tree, if any. */
  compare: CompareState | undefined;
  /** On a saved scan: which of its paths are known to exist here. */
  pathPresence: PathPresence;
  /** The kept history holds a scan of the shown folder taken before the shown one. */
  historyHasEarlier: boolean;
}

export type ViewPaths = Record<ViewMode, FileNode[]>;

export type Ref<T> = { current: T };

export const emptyViewPaths = (): ViewPaths => ({ column: [], list: [], treemap: [], sunburst: [] });

/** The store as a run starts: the welcome screen, in the given language, with the stored preferences. */
export function createAppStore(activeLanguage: string): ObjectStore<AppSnapshot> {
  return createStore<AppSnapshot>({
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
    savedScan: undefined,
    compare: undefined,
    pathPresence: new Map(),
    historyHasEarlier: false,
  });
}
