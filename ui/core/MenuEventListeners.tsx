// Listens to the native menu for the life of the UI root and runs the action of each choice.

import { useEffect, useRef } from 'react';
import { useAppCore } from './AppState';
import { invokeCommand, listenEvent } from './bridge';
import { useModals } from './modal';
import { writeSystemClipboard } from './state/itemActions';
import { menuEventActions, registerMenuListeners, type MenuEventHost } from './state/menuEvents';

export function MenuEventListeners() {
  const core = useAppCore();
  const modals = useModals();
  // The listeners stay registered across renders; they reach the current dialog stack through this mirror.
  const latestModals = useRef(modals);
  useEffect(() => {
    latestModals.current = modals;
  });

  useEffect(() => {
    const { actions, store } = core;
    const host: MenuEventHost = {
      scanStateRef: {
        get current() {
          return store.get().scanState;
        },
      },
      checkedItemsRef: {
        get current() {
          return store.get().checkedItems;
        },
      },
      scanTriggerSourceRef: core.scanTriggerSourceRef,
      openDialog: (id) => latestModals.current.open(id),
      scanHome: actions.scanHome,
      selectDirectory: actions.selectDirectory,
      scanWholeDisk: actions.scanWholeDisk,
      selectAllInActiveColumn: actions.selectAllInActiveColumn,
      trashFromMenu: actions.moveSelectionToTrash,
      resetWarnings: actions.resetWarnings,
      changeLanguage: (code) => void actions.changeLanguage(code),
      invoke: invokeCommand,
      writeClipboardText: writeSystemClipboard,
      focusedElement: () => document.activeElement,
    };
    return registerMenuListeners(listenEvent, menuEventActions(host));
  }, [core]);
  return null;
}
