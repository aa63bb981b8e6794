// The duplicate finder's flow, apart from React: the search of one folder and the result kept in the app,
// the selection with its smart selection and clean rules, the size step, the banners and their timer, the
// row menu, and the confirmation of a move. `DuplicateFinderScreen` only draws this state and calls these
// actions.

import { PREF_KEYS, readPref, writePref } from '../preferences';
import { logFailure } from '../reporting';
import type { DuplicateFile, DuplicateGroup, FileNode } from '../types';
import type { ActionEffects, ActionSubject } from './actions';
import type { DuplicateActions, DuplicateResultsCache } from './duplicateSearch';
import {
  autoSelectGroups,
  checkedItemsFor,
  duplicateFileNode,
  duplicateTotals,
  keepsACopyOfEveryGroup,
  parseMinSizeIdx,
  planClean,
  selectedPathsIn,
  splitByMinSize,
  toggleFile,
  toggleGroup,
  unselectGroups,
  type DuplicateTotals,
  type SplitGroups,
} from './duplicates';
import type { ItemActions } from './itemActions';
import { bytesForPaths } from './itemPaths';
import { createStore, type ObjectStore } from './store';
import { isRevealOnly } from './trashRules';

/** After this long a search is said to compare contents rather than to walk the folder. */
export const COMPARING_AFTER_MS = 2500;
/** How long the success banner stays. */
export const SUCCESS_MS = 4000;

export interface RowMenuRequest {
  x: number;
  y: number;
  file: DuplicateFile;
  size: number;
}

export interface DuplicateFinderState {
  /** The folder searched; "" searches the last scan's tree. */
  path: string;
  groups: DuplicateGroup[];
  totalMatches: number;
  loading: boolean;
  comparing: boolean;
  selected: ReadonlySet<string>;
  stepIdx: number;
  /** Text keys of the two banners. */
  success: 'duplicates_reclaimed_msg' | undefined;
  warning: 'warning_all_copies_selected' | 'err_deleting_items' | undefined;
  /** The bulk confirmation is open. */
  showConfirm: boolean;
  /** The file a row menu asked to move alone, while its confirmation is open. */
  singleFile: DuplicateFile | undefined;
  /** Rows whose whole path is unfolded. */
  expanded: ReadonlySet<string>;
  menu: RowMenuRequest | undefined;
}

/** Everything the flow needs from the app. */
export interface DuplicateFinderHost {
  /** The app's folder for the finder; "" searches the last scan's tree. */
  initialPath: string;
  /** The result kept in the app, read when the flow needs it. */
  readCache(): DuplicateResultsCache | undefined;
  /** Undefined forgets the kept result. */
  setCache(cache: DuplicateResultsCache | undefined): void;
  /** Whether the app runs sandboxed: a file it can only reveal is never selected. */
  sandboxed(): boolean | undefined;
  search: DuplicateActions;
  items: Pick<ItemActions, 'openItem' | 'revealItems' | 'previewItem' | 'copyPath'>;
  /** Moves the paths to the Trash and updates the scan tree; rejects when the move failed. */
  trashPaths(paths: string[], pathsBytes?: (string | null)[]): Promise<void>;
  leave(): void;
  setCheckedItems(items: FileNode[]): void;
  /** Routes the Delete key and the menu's move to the Trash here while the screen shows; returns the undo. */
  registerCleanRequest(request: () => void): () => void;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
}

export interface DuplicateFinderActions {
  /** Searches again, or takes the kept result of the same folder. */
  setPath(path: string): void;
  /** The folder picker; a chosen folder becomes the one searched. */
  selectFolder(): Promise<void>;
  rescan(): Promise<void>;
  leave(): void;
  setStep(idx: number): void;
  toggleFile(path: string): void;
  toggleGroup(group: DuplicateGroup): void;
  autoSelect(): void;
  unselectAll(): void;
  expand(path: string): void;
  /** The bulk move: refused while a group would lose every copy, else the confirmation. */
  requestClean(): void;
  /** The row menu's move of one file: its confirmation. */
  requestSingle(file: DuplicateFile): void;
  /** The confirmation's Confirm. */
  confirm(): Promise<void>;
  closeConfirm(): void;
  openMenu(request: RowMenuRequest): void;
  closeMenu(): void;
  /** The reveal button of a row whose file the sandbox keeps. */
  reveal(path: string): void;
  isProtected(path: string): boolean;
  /** What the row menu's entries concern and do: the file alone; its move goes through the confirmation. */
  menuActions(request: RowMenuRequest): { subject: ActionSubject; effects: ActionEffects };
}

export interface DuplicateFinder {
  store: ObjectStore<DuplicateFinderState>;
  actions: DuplicateFinderActions;
  /** Enters the screen (the kept result or a search); the returned function leaves it. */
  start(): () => void;
}

export interface DuplicateFinderView {
  split: SplitGroups;
  totals: DuplicateTotals;
}

/** The visible and hidden groups and the totals, recomputed only when the groups, step or selection change. */
export function duplicateFinderView(): (state: DuplicateFinderState) => DuplicateFinderView {
  let last: { groups: DuplicateGroup[]; stepIdx: number; selected: ReadonlySet<string>; view: DuplicateFinderView } | undefined;
  return (s) => {
    if (last && last.groups === s.groups && last.stepIdx === s.stepIdx && last.selected === s.selected) return last.view;
    const split = last && last.groups === s.groups && last.stepIdx === s.stepIdx ? last.view.split : splitByMinSize(s.groups, s.stepIdx);
    last = { groups: s.groups, stepIdx: s.stepIdx, selected: s.selected, view: { split, totals: duplicateTotals(split, s.selected) } };
    return last.view;
  };
}

export function readMinSizeStep(): number {
  return parseMinSizeIdx(readPref(PREF_KEYS.dupMinSizeIdx));
}

export function createDuplicateFinder(host: DuplicateFinderHost): DuplicateFinder {
  const store = createStore<DuplicateFinderState>({
    path: host.initialPath,
    groups: [],
    totalMatches: 0,
    loading: true,
    comparing: false,
    selected: new Set(),
    stepIdx: readMinSizeStep(),
    success: undefined,
    warning: undefined,
    showConfirm: false,
    singleFile: undefined,
    expanded: new Set(),
    menu: undefined,
  });
  const view = duplicateFinderView();
  const isProtected = (path: string) => isRevealOnly(path, host.sandboxed());
  const visible = () => view(store.get()).split.visible;
  let shown = false;
  let successTimer: unknown;

  const select = (next: (s: ReadonlySet<string>) => ReadonlySet<string>) => store.update({ warning: undefined, selected: next(store.get().selected) });

  /** Searches `path`, which becomes the folder shown in the same step, so the old result is never kept for it. */
  async function search(path: string): Promise<void> {
    store.update({ path, loading: true, comparing: false });
    const timer = host.setTimer(() => store.update({ comparing: true }), COMPARING_AFTER_MS);
    try {
      const result = await host.search.findDuplicates(path);
      if (!result || !shown) return;
      store.update({
        totalMatches: result.totalMatches,
        groups: result.groups,
        selected: autoSelectGroups(result.groups, store.get().selected, isProtected),
      });
    } catch (err) {
      logFailure('find duplicate files', err, true);
    } finally {
      host.clearTimer(timer);
      if (shown) store.update({ loading: false });
    }
  }

  /** The kept result of the same folder, else a search. */
  function enter(path: string): void {
    const cache = host.readCache();
    if (cache && cache.path === path) {
      store.update({ path, groups: cache.groups, totalMatches: cache.totalMatches, selected: new Set(cache.selectedPaths), loading: false });
      return;
    }
    void search(path);
  }

  /** The paths with the bytes of those listed with them, as the file actions take them. */
  function named(paths: string[]): [paths: string[], pathsBytes?: (string | null)[]] {
    const bytes = bytesForPaths(
      paths,
      store.get().groups.flatMap((g) => g.files),
    );
    return bytes ? [paths, bytes] : [paths];
  }

  async function deletePaths(paths: string[]): Promise<void> {
    try {
      await host.trashPaths(...named(paths));
    } catch (err) {
      logFailure('move duplicate files to Trash', err, true);
      store.update({ warning: 'err_deleting_items' });
      throw err;
    }
    const selected = new Set(store.get().selected);
    for (const p of paths) selected.delete(p);
    store.update({ selected });
    await search(store.get().path);
  }

  function showSuccess(): void {
    if (successTimer !== undefined) host.clearTimer(successTimer);
    store.update({ success: 'duplicates_reclaimed_msg' });
    successTimer = host.setTimer(() => {
      successTimer = undefined;
      store.update({ success: undefined });
    }, SUCCESS_MS);
  }

  async function executeClean(): Promise<void> {
    store.update({ showConfirm: false });
    const groups = visible();
    const paths = selectedPathsIn(groups, store.get().selected);
    // Checked again at the moment of the move: the selection may have changed behind the dialog.
    if (!keepsACopyOfEveryGroup(groups, paths)) {
      store.update({ warning: 'warning_all_copies_selected' });
      return;
    }
    try {
      await deletePaths(paths);
      if (shown) showSuccess();
    } catch {
      // The warning banner already says so.
    }
  }

  async function trashSingle(file: DuplicateFile): Promise<void> {
    store.update({ singleFile: undefined });
    // A copy alone may go; the last copy of a group may not.
    if (!keepsACopyOfEveryGroup(store.get().groups, [file.path])) {
      store.update({ warning: 'warning_all_copies_selected' });
      return;
    }
    await deletePaths([file.path]).catch(() => {});
  }

  const actions: DuplicateFinderActions = {
    setPath(path) {
      if (path !== store.get().path) enter(path);
    },
    async selectFolder() {
      store.update({ expanded: new Set() });
      try {
        const chosen = await host.search.pickDuplicateFolder(store.get().path);
        if (chosen) actions.setPath(chosen);
      } catch (err) {
        logFailure('select a folder for the duplicate finder', err, true);
      }
    },
    rescan() {
      store.update({ expanded: new Set() });
      return search(store.get().path);
    },
    leave() {
      store.update({ expanded: new Set() });
      host.leave();
    },
    setStep(stepIdx) {
      store.update({ stepIdx });
      writePref(PREF_KEYS.dupMinSizeIdx, String(stepIdx));
    },
    toggleFile: (path) => select((s) => toggleFile(s, path, isProtected)),
    toggleGroup: (group) => select((s) => toggleGroup(s, group, isProtected)),
    autoSelect: () => select((s) => autoSelectGroups(visible(), s, isProtected)),
    unselectAll: () => select((s) => unselectGroups(s, visible())),
    expand: (path) => store.update({ expanded: new Set(store.get().expanded).add(path) }),
    requestClean() {
      const plan = planClean(visible(), store.get().selected);
      if (plan.kind === 'nothing') return;
      store.update({ warning: plan.kind === 'all-copies' ? 'warning_all_copies_selected' : undefined, showConfirm: plan.kind === 'confirm' });
    },
    requestSingle: (file) => store.update({ singleFile: file }),
    confirm() {
      const { singleFile } = store.get();
      return singleFile ? trashSingle(singleFile) : executeClean();
    },
    closeConfirm: () => store.update({ showConfirm: false, singleFile: undefined }),
    openMenu: (menu) => store.update({ menu }),
    closeMenu: () => store.update({ menu: undefined }),
    reveal: (path) => void host.items.revealItems(...named([path])),
    isProtected,
    menuActions: ({ file, size }) => ({
      subject: { items: [duplicateFileNode(file, size)], sandboxed: host.sandboxed() },
      effects: { ...host.items, trash: () => actions.requestSingle(file) },
    }),
  };

  function start(): () => void {
    shown = true;
    // The app hears of the selection and keeps the result as they change.
    let mirrored: DuplicateFinderView['split'] | undefined;
    let mirroredSelection: ReadonlySet<string> | undefined;
    let kept: Pick<DuplicateFinderState, 'path' | 'groups' | 'totalMatches' | 'selected' | 'loading'> | undefined;
    const follow = () => {
      const s = store.get();
      const { split } = view(s);
      if (split !== mirrored || s.selected !== mirroredSelection) {
        mirrored = split;
        mirroredSelection = s.selected;
        host.setCheckedItems(checkedItemsFor(split.visible, s.selected));
      }
      if (kept && kept.path === s.path && kept.groups === s.groups && kept.totalMatches === s.totalMatches && kept.selected === s.selected && kept.loading === s.loading) return;
      kept = { path: s.path, groups: s.groups, totalMatches: s.totalMatches, selected: s.selected, loading: s.loading };
      if (s.loading) return;
      if (s.groups.length > 0) {
        host.setCache({ path: s.path, groups: s.groups, totalMatches: s.totalMatches, selectedPaths: [...s.selected] });
      } else if (host.readCache()?.path === s.path) {
        // An empty answer is not kept, and the earlier answer for this folder (copies since moved) must not
        // come back in its place.
        host.setCache(undefined);
      }
    };
    const unwatch = store.subscribe(follow);
    const unregister = host.registerCleanRequest(() => actions.requestClean());
    enter(store.get().path);
    follow();
    return () => {
      shown = false;
      unwatch();
      unregister();
      if (successTimer !== undefined) host.clearTimer(successTimer);
      successTimer = undefined;
      // Leaving gives up a search still running, so no back-end thread keeps reading files for it.
      host.search.abandonDuplicateSearch();
      host.setCheckedItems([]);
    };
  }

  return { store, actions, start };
}
