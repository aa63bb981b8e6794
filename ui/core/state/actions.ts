// The actions on items, each decided once: open, reveal, preview, copy the path and move to the Trash, with
// the rule that says for which items each is available and the effect it has. The keyboard, the native menu,
// the context menus, the sidebar and the duplicate screen all ask this table, so they never disagree.

import type { invokeCommand } from '../bridge';
import { logFailure } from '../reporting';
import type { FileNode, SavedScanInfo, ScanState } from '../types';
import { pathArgs, pathsArgs, refArgs, refsArgs } from './itemPaths';
import { presentIn, type PathPresence } from './pathPresence';
import { isOtherAggregatePath, isRevealOnly, isSystemOverheadPath } from './trashRules';

export type ItemActionId = 'open' | 'reveal' | 'preview' | 'copyPath' | 'trash';

/** What an action is asked about. */
export interface ActionSubject {
  /** The items it would act on: the selection, or the items a context menu concerns. */
  items: readonly FileNode[];
  /** The scan root: selected alone it stands for "nothing chosen yet", never for an item to act on. */
  root?: FileNode;
  sandboxed: boolean | undefined;
  /** On an opened saved scan: whether a path is known to exist here. Absent, every path is taken to exist. */
  present?: (path: string) => boolean;
}

/** The system overhead and the "[Other]" aggregates stand for bytes, not for a file that could be acted on. */
export function hasFileBehind(node: FileNode): boolean {
  return !isSystemOverheadPath(node.path) && !isOtherAggregatePath(node.path) && !node._isAggregate && !node._removed;
}

/** Every item is on this computer, as far as the subject knows. */
const allPresent = (subject: ActionSubject, items: readonly FileNode[]) => !subject.present || items.every((n) => subject.present!(n.path));

/** The one item the single-item actions act on: exactly one, with a file behind it, not the scan root. */
export function singleItem(subject: ActionSubject): FileNode | undefined {
  if (subject.items.length !== 1) return undefined;
  const item = subject.items[0];
  return hasFileBehind(item) && item.path !== subject.root?.path ? item : undefined;
}

export interface TrashActionState {
  /** Offered at all: false for nothing, the scan root or a pseudo-node (a keyboard press then stays the page's). */
  offered: boolean;
  enabled: boolean;
  /** 'reveal': a sandboxed app can only show the item, so the user can delete it in the file manager. */
  mode: 'trash' | 'reveal' | 'none';
  /** Text key of the label; `count` fills {count}. */
  label: 'move_to_trash' | 'move_items_to_trash' | 'reveal_in_finder_to_delete';
  count: number;
  tooltip?: { key: 'tooltip_undeletable_single'; thisItem: 'this_folder_tooltip' | 'this_file_tooltip' } | { key: 'tooltip_undeletable_multiple' } | { key: 'not_on_this_computer' };
}

export function trashActionState(subject: ActionSubject): TrashActionState {
  const { items, root, sandboxed } = subject;
  const count = items.length;
  const label = count > 1 ? 'move_items_to_trash' : 'move_to_trash';
  if (!count || items.some((n) => n.path === root?.path || !hasFileBehind(n))) {
    return { offered: false, enabled: false, mode: 'none', label, count };
  }
  if (!allPresent(subject, items)) {
    return { offered: true, enabled: false, mode: 'none', label, count, tooltip: { key: 'not_on_this_computer' } };
  }
  if (count === 1 && isRevealOnly(items[0].path, sandboxed)) {
    return {
      offered: true,
      enabled: true,
      mode: 'reveal',
      label: 'reveal_in_finder_to_delete',
      count,
      tooltip: { key: 'tooltip_undeletable_single', thisItem: items[0].is_dir ? 'this_folder_tooltip' : 'this_file_tooltip' },
    };
  }
  if (items.some((n) => isRevealOnly(n.path, sandboxed))) {
    return { offered: true, enabled: false, mode: 'none', label, count, tooltip: { key: 'tooltip_undeletable_multiple' } };
  }
  return { offered: true, enabled: true, mode: 'trash', label, count };
}

/** What the actions do; each surface hands in the effects of its screen. */
export interface ActionEffects {
  /** `pathBytes` (and `pathsBytes`, null for a plain path) come along only for items that have them. */
  openItem(path: string, pathBytes?: string): Promise<void> | void;
  revealItems(paths: string[], pathsBytes?: (string | null)[]): Promise<void> | void;
  previewItem(path: string, pathBytes?: string): Promise<void> | void;
  copyPath(path: string): Promise<void> | void;
  /** The Trash flow of the screen: the confirmation in the results, the clean request of the duplicate finder. */
  trash(items: FileNode[]): void;
}

interface ActionDef {
  /** The native menu item that carries the action. */
  menuId: 'open' | 'reveal' | 'quick_view' | 'copy_path' | 'move_to_trash';
  enabled(subject: ActionSubject): boolean;
  perform(subject: ActionSubject, effects: ActionEffects): Promise<void> | void;
}

const onSingle = (run: (item: FileNode, effects: ActionEffects) => Promise<void> | void) => (subject: ActionSubject, effects: ActionEffects) => {
  const item = singleItem(subject);
  return item ? run(item, effects) : undefined;
};

/** A single-item action that touches the file: the item must be on this computer. */
const onDiskSingle = (s: ActionSubject) => {
  const item = singleItem(s);
  return !!item && allPresent(s, [item]);
};

export const ITEM_ACTIONS: Readonly<Record<ItemActionId, ActionDef>> = {
  open: { menuId: 'open', enabled: onDiskSingle, perform: onSingle((item, fx) => fx.openItem(...refArgs(item))) },
  reveal: { menuId: 'reveal', enabled: onDiskSingle, perform: onSingle((item, fx) => fx.revealItems(...refsArgs([item]))) },
  preview: { menuId: 'quick_view', enabled: onDiskSingle, perform: onSingle((item, fx) => fx.previewItem(...refArgs(item))) },
  copyPath: { menuId: 'copy_path', enabled: (s) => !!singleItem(s), perform: onSingle((item, fx) => fx.copyPath(item.path)) },
  trash: {
    menuId: 'move_to_trash',
    enabled: (s) => trashActionState(s).enabled,
    perform(subject, fx) {
      const state = trashActionState(subject);
      if (state.mode === 'reveal') return fx.revealItems(...refsArgs([subject.items[0]]));
      if (state.mode === 'trash') fx.trash([...subject.items]);
    },
  },
};

export const ITEM_ACTION_IDS = Object.keys(ITEM_ACTIONS) as ItemActionId[];

/** Why an action is unavailable when the only reason is that its items are not on this computer. */
export function absenceTooltip(id: ItemActionId, subject: ActionSubject): 'not_on_this_computer' | undefined {
  if (!subject.present || ITEM_ACTIONS[id].enabled(subject)) return undefined;
  return ITEM_ACTIONS[id].enabled({ ...subject, present: undefined }) ? 'not_on_this_computer' : undefined;
}

/** The subject's existence rule for the shown tree: only an opened saved scan may name missing paths. */
export function presenceRule(savedScan: SavedScanInfo | undefined, presence: PathPresence | undefined): ActionSubject['present'] {
  return savedScan ? presentIn(presence ?? new Map()) : undefined;
}

/** Runs the action when its rule allows it; false (and nothing done) otherwise. */
export function runItemAction(id: ItemActionId, subject: ActionSubject, effects: ActionEffects): boolean {
  const action = ITEM_ACTIONS[id];
  if (!action.enabled(subject)) return false;
  void action.perform(subject, effects);
  return true;
}

/** The state the selection-driven surfaces (keyboard, native menu, sidebar) read. */
export interface SelectionFacts {
  scanState: ScanState;
  checkedItems: readonly FileNode[];
  scanResult: FileNode | undefined;
  isSandboxed: boolean | undefined;
  /** Set while an opened saved scan is shown. */
  savedScan?: SavedScanInfo;
  pathPresence?: PathPresence;
}

/**
 * Which actions the selection offers on the current screen. The results screen offers all of them; the
 * duplicate finder only the move to the Trash (its own clean request), on the copies it has selected;
 * other screens none.
 */
export function selectionActions(facts: SelectionFacts): { subject: ActionSubject; allows(id: ItemActionId): boolean } {
  const subject: ActionSubject = {
    items: facts.checkedItems,
    root: facts.scanResult,
    sandboxed: facts.isSandboxed,
    // The duplicate finder walks this computer afresh: its copies exist whatever tree is loaded.
    present: facts.scanState === 'results' ? presenceRule(facts.savedScan, facts.pathPresence) : undefined,
  };
  const allows = (id: ItemActionId) => {
    if (facts.scanState === 'results') return true;
    return facts.scanState === 'duplicate-finder' && id === 'trash';
  };
  return { subject, allows: (id) => allows(id) && ITEM_ACTIONS[id].enabled(subject) };
}

export interface MenuStateArgs {
  /** Kept for a back end that reads only these two: the same states as `enabled` gives. */
  hasSelection: boolean;
  hasSingleSelection: boolean;
  /** The enabled state of each native menu item that follows the selection. */
  enabled: Record<ActionDef['menuId'], boolean>;
}

/** The arguments of `update_menu_state`: the native menu enables exactly what the keyboard and views would do. */
export function menuStateArgs(facts: SelectionFacts): MenuStateArgs {
  const { allows } = selectionActions(facts);
  const enabled = {} as MenuStateArgs['enabled'];
  for (const id of ITEM_ACTION_IDS) enabled[ITEM_ACTIONS[id].menuId] = allows(id);
  return { hasSelection: enabled.move_to_trash, hasSingleSelection: enabled.open, enabled };
}

export interface SelectionRunnerDeps {
  facts(): SelectionFacts;
  invoke: typeof invokeCommand;
  writeClipboard(text: string): Promise<void>;
  /** The results screen's Trash flow. */
  triggerTrash(items: FileNode[]): void;
  /** The duplicate finder's clean request. */
  requestDuplicateClean(): void;
}

/**
 * The keyboard's and the native menu's way to run an action on the newest selection: false when the screen
 * or the selection does not allow it. A failure is logged and reported.
 */
export function createSelectionRunner(deps: SelectionRunnerDeps): (id: ItemActionId) => boolean {
  const reported = (what: string) => (err: unknown) => logFailure(what, err, true);
  const done = () => undefined;
  const effects: ActionEffects = {
    openItem: (path, bytes) => deps.invoke('open_item', pathArgs(path, bytes)).then(done, reported('open item')),
    revealItems: (paths, bytes) => deps.invoke('quicklook_item', pathsArgs(paths, bytes)).then(done, reported('reveal item in Finder')),
    previewItem: (path, bytes) => deps.invoke('quicklook_preview', pathArgs(path, bytes)).then(done, reported('open QuickLook')),
    copyPath: (path) => deps.writeClipboard(path).catch(reported('copy path to clipboard')),
    trash: (items) => (deps.facts().scanState === 'duplicate-finder' ? deps.requestDuplicateClean() : deps.triggerTrash(items)),
  };
  return (id) => {
    const { subject, allows } = selectionActions(deps.facts());
    if (!allows(id)) return false;
    void ITEM_ACTIONS[id].perform(subject, effects);
    return true;
  };
}
