// The window-wide keys: preview, Trash, select all and the column arrows. Registered once; it reads the
// newest state when a key arrives.

import { useEffect } from 'react';
import { useAppActions } from '../../core/AppState';
import { childrenInMeasure, getSizeMeasure } from '../../core/sizes';
import { globalKeyAction } from '../../core/state/keyboard';

function isEditing(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || !el.tagName) return false;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable;
}

export function GlobalKeyboardHandler() {
  const actions = useAppActions();

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = actions.getState();
      const { action, suppress } = globalKeyAction(
        { key: e.key, meta: e.metaKey, ctrl: e.ctrlKey, editing: isEditing(e.target) },
        {
          scanState: s.scanState,
          viewMode: s.viewMode,
          checked: s.checkedItems,
          path: s.navigationPath,
          root: s.scanResult,
          sandboxed: s.isSandboxed,
          // The arrows follow the order the views show, which depends on the size measure.
          childrenOf: childrenInMeasure(actions.childrenOf, getSizeMeasure()),
        },
      );
      if (suppress) e.preventDefault();
      switch (action.kind) {
        case 'action':
          actions.runSelectionAction(action.id);
          break;
        case 'select-all':
          actions.selectAllInActiveColumn();
          break;
        case 'column':
          if (action.action.kind === 'select') void actions.columnSelect(action.action.depth, action.action.item);
          else if (action.action.kind === 'navigate') actions.navigateToDepth(action.action.depth);
          break;
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [actions]);
  return null;
}
