// The window-wide keys: preview, Trash, select all and the column arrows. Registered once; it reads the
// latest state through the mirrors.

import { useEffect, useRef } from 'react';
import { useAppState } from './AppState';
import { invokeCommand } from './bridge';
import { logFailure } from './reporting';
import { globalKeyAction } from './state/keyboard';

function isEditing(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || !el.tagName) return false;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable;
}

export function GlobalKeyboardHandler() {
  const state = useAppState();
  const stateRef = useRef(state);
  stateRef.current = state;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = stateRef.current;
      const { action, suppress } = globalKeyAction(
        { key: e.key, meta: e.metaKey, ctrl: e.ctrlKey, editing: isEditing(e.target) },
        {
          scanState: s.scanStateRef.current,
          viewMode: s.viewModeRef.current,
          checked: s.checkedItemsRef.current,
          path: s.navigationPathRef.current,
          root: s.scanResultRef.current,
          sandboxed: s.isSandboxedRef.current,
        },
      );
      if (suppress) e.preventDefault();
      switch (action.kind) {
        case 'preview':
          invokeCommand('quicklook_preview', { path: action.path }).catch((err) => logFailure('open QuickLook', err, true));
          break;
        case 'reveal':
          invokeCommand('quicklook_item', { paths: [action.path] }).catch((err) => logFailure('reveal item in Finder', err, true));
          break;
        case 'trash':
          s.handle.triggerTrash(s.checkedItemsRef.current);
          break;
        case 'select-all':
          s.handle.selectAllInActiveColumn();
          break;
        case 'column':
          if (action.action.kind === 'select') void s.handle.columnSelect(action.action.depth, action.action.item);
          else if (action.action.kind === 'navigate') s.handle.navigateToDepth(action.action.depth);
          break;
        // 'duplicate-clean' belongs to the duplicate screen, which listens for it itself.
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  return null;
}
