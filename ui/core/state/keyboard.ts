// The window-wide keys of the results screen, decided apart from the DOM.

import type { FileNode, ScanState, ViewMode } from '../types';
import { selectionActions, trashActionState } from './actions';
import type { ChildrenOf } from './children';
import { columnKeyAction, type ColumnKey, type ColumnKeyAction } from './navigation';

export interface KeyInput {
  key: string;
  meta: boolean;
  ctrl: boolean;
  /** The focus is in a text field, a text area or an editable element. */
  editing: boolean;
}

export interface KeyState {
  scanState: ScanState;
  viewMode: ViewMode;
  checked: FileNode[];
  path: FileNode[];
  root: FileNode | undefined;
  sandboxed: boolean | undefined;
  childrenOf?: ChildrenOf;
}

export type GlobalKeyAction =
  /** An item action on the selection: the table of actions decides what it does on this screen. */
  { kind: 'action'; id: 'preview' | 'trash' } | { kind: 'select-all' } | { kind: 'column'; action: ColumnKeyAction } | { kind: 'none' };

export function globalKeyAction(input: KeyInput, s: KeyState): { action: GlobalKeyAction; suppress: boolean } {
  const none = { action: { kind: 'none' } as GlobalKeyAction, suppress: false };
  if (input.editing) return none;
  const { key } = input;
  const offered = selectionActions({ scanState: s.scanState, checkedItems: s.checked, scanResult: s.root, isSandboxed: s.sandboxed });
  // Space belongs to the preview whenever one item is selected, even one that cannot be previewed.
  if (key === ' ' && s.scanState === 'results' && s.checked.length === 1) {
    return { action: offered.allows('preview') ? { kind: 'action', id: 'preview' } : { kind: 'none' }, suppress: true };
  }
  if ((key === 'Backspace' || key === 'Delete') && (s.scanState === 'results' || s.scanState === 'duplicate-finder') && s.checked.length) {
    // Not offered (the root or a pseudo-node): the key stays the page's. Offered but refused: swallowed.
    if (!offered.allows('trash')) return { action: { kind: 'none' }, suppress: trashActionState(offered.subject).offered };
    return { action: { kind: 'action', id: 'trash' }, suppress: true };
  }
  if ((input.meta || input.ctrl) && key.toLowerCase() === 'a' && s.scanState === 'results') {
    return { action: { kind: 'select-all' }, suppress: true };
  }
  if (key.startsWith('Arrow') && s.viewMode === 'column' && s.scanState === 'results' && s.path.length) {
    const { action, handled } = columnKeyAction(key as ColumnKey, s.path, s.childrenOf);
    return { action: { kind: 'column', action }, suppress: handled };
  }
  return none;
}
