// The window-wide keys of the results screen, decided apart from the DOM.

import type { ViewMode } from '../types';
import type { ScanState } from '../types';
import type { FileNode } from '../types';
import type { ChildrenOf } from './children';
import { columnKeyAction, type ColumnKey, type ColumnKeyAction } from './navigation';
import { isSystemOverheadPath, trashKeyDecision } from './trashRules';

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
  | { kind: 'preview'; path: string }
  | { kind: 'reveal'; path: string }
  | { kind: 'trash' }
  | { kind: 'duplicate-clean' }
  | { kind: 'select-all' }
  | { kind: 'column'; action: ColumnKeyAction }
  | { kind: 'none' };

export function globalKeyAction(input: KeyInput, s: KeyState): { action: GlobalKeyAction; suppress: boolean } {
  const none = { action: { kind: 'none' } as GlobalKeyAction, suppress: false };
  if (input.editing) return none;
  const { key } = input;
  if (key === ' ' && s.scanState === 'results' && s.checked.length === 1) {
    const item = s.checked[0];
    return { action: isSystemOverheadPath(item.path) ? { kind: 'none' } : { kind: 'preview', path: item.path }, suppress: true };
  }
  if ((key === 'Backspace' || key === 'Delete') && (s.scanState === 'results' || s.scanState === 'duplicate-finder') && s.checked.length) {
    if (s.scanState === 'duplicate-finder') {
      const d = trashKeyDecision(s.checked, undefined, s.sandboxed, 'keyboard');
      if (d.kind === 'reveal') return { action: { kind: 'reveal', path: d.path }, suppress: true };
      if (d.kind === 'ignore') return { action: { kind: 'none' }, suppress: d.suppress };
      return { action: { kind: 'duplicate-clean' }, suppress: true };
    }
    const d = trashKeyDecision(s.checked, s.root, s.sandboxed, 'keyboard');
    if (d.kind === 'reveal') return { action: { kind: 'reveal', path: d.path }, suppress: true };
    if (d.kind === 'ignore') return { action: { kind: 'none' }, suppress: d.suppress };
    return { action: { kind: 'trash' }, suppress: true };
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
