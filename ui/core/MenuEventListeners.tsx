// Listens to the native menu for the life of the UI root and runs the action of each choice.

import { useEffect, useRef } from 'react';
import { useAppCore } from './AppState';
import { invokeCommand, listenEvent } from './bridge';
import { useModals } from './modal';
import { writeSystemClipboard } from './state/itemActions';
import { menuEventActions, registerMenuListeners, type MenuEventHost } from './state/menuEvents';

export function MenuEventListeners() {
  const core = useAppCore();
  const { actions } = core;
  const modals = useModals();
  // The listeners stay registered across renders; they reach the current dialog stack through this mirror.
  const latest = useRef(modals);
  useEffect(() => {
    latest.current = modals;
  });

  useEffect(() => {
    const host: MenuEventHost = {
      // Mirrors that always read the newest state.
      scanStateRef: {
        get current() {
          return actions.getState().scanState;
        },
      },
      checkedItemsRef: {
        get current() {
          return actions.getState().checkedItems;
        },
      },
      scanTriggerSourceRef: core.scanTriggerSourceRef as { current: string },
      openDialog: (id) => latest.current.open(id),
      scanHome: () => actions.scanHome(),
      selectDirectory: () => actions.selectDirectory(),
      scanWholeDisk: () => actions.scanWholeDisk(),
      selectAllInActiveColumn: () => actions.selectAllInActiveColumn(),
      trashFromMenu: () => actions.moveSelectionToTrash(),
      resetWarnings: () => actions.resetWarnings(),
      changeLanguage: (code) => actions.changeLanguage(code),
      invoke: invokeCommand,
      writeClipboardText: writeSystemClipboard,
      focusedElement: () => document.activeElement,
    };
    return registerMenuListeners(listenEvent, menuEventActions(host));
  }, [core, actions]);
  return null;
}
