// Listens to the native menu for the life of the UI root and runs the action of each choice.

import { useEffect, useRef } from 'react';
import { useAppState, type AppState } from './AppState';
import { invokeCommand, listenEvent } from './bridge';
import { useModals } from './modal';
import { menuEventActions, registerMenuListeners, type MenuEventHost } from './state/menuEvents';

export function MenuEventListeners() {
  const state = useAppState();
  const modals = useModals();
  // The listeners stay registered across renders; they reach the current actions through this mirror.
  const latest = useRef<{ state: AppState; modals: typeof modals }>({ state, modals });
  useEffect(() => {
    latest.current = { state, modals };
  });

  useEffect(() => {
    const now = () => latest.current.state;
    const host: MenuEventHost = {
      scanStateRef: now().scanStateRef,
      checkedItemsRef: now().checkedItemsRef,
      scanTriggerSourceRef: now().scanTriggerSourceRef,
      openDialog: (id) => latest.current.modals.open(id),
      scanHome: () => now().handle.scanHome(),
      selectDirectory: () => now().handle.selectDirectory(),
      scanWholeDisk: () => now().handle.scanWholeDisk(),
      // Not part of the state yet: the columns' select-all and the Trash flow.
      selectAllInActiveColumn: () => {},
      trashFromMenu: () => {},
      resetWarnings: () => {},
      changeLanguage: (code) => now().handle.changeLanguage(code),
      invoke: invokeCommand,
      writeClipboardText: (text) => navigator.clipboard.writeText(text),
      focusedElement: () => document.activeElement,
    };
    return registerMenuListeners(listenEvent, menuEventActions(host));
  }, []);
  return null;
}
