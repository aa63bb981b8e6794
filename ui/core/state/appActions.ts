// What the app core offers the screens: every action in one stable object, safe to capture in listeners
// registered once.

import type { DialogId, DialogStack } from '../dialogStack';
import type { TriggerSource } from '../sessionTelemetry';
import type { FileNode, ScanState, ViewMode } from '../types';
import type { UpdateInfo } from '../updates';
import type { ItemActionId } from './actions';
import type { CompareFlow } from './compareFlow';
import type { AppSnapshot } from './appState';
import type { DuplicateFinder } from './duplicateFinder';
import type { DuplicateActions, DuplicateResultsCache } from './duplicateSearch';
import type { ItemActions } from './itemActions';
import type { NavigationActions } from './navigationActions';
import type { SavedScanFlow } from './savedScan';
import type { ScanFlow } from './scanFlow';

/** Every action, one object for the whole run: safe to capture in listeners registered once. */
export interface AppActions extends ScanFlow, NavigationActions, DuplicateActions, CompareFlow, Omit<SavedScanFlow, 'checkHistory'> {
  /** Hides the message of the last failed flow. */
  dismissError(): void;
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
  /** Moves paths (with the bytes of those not UTF-8) straight to the Trash and updates the tree; fails with the back end's error. */
  trashPaths(paths: string[], pathsBytes?: (string | null)[]): Promise<void>;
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
