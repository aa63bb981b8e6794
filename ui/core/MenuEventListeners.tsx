// Listens to the native menu for the life of the UI root and runs the action of each choice.

import { useEffect, useRef } from 'react';
import { useAppCore } from './AppState';
import { listenEvent } from './bridge';
import { useModals } from './modal';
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
    const { actions } = core;
    const host: MenuEventHost = {
      scanTriggerSourceRef: core.scanTriggerSourceRef,
      openDialog: (id) => latestModals.current.open(id),
      scanHome: actions.scanHome,
      selectDirectory: actions.selectDirectory,
      scanWholeDisk: actions.scanWholeDisk,
      selectAllInActiveColumn: actions.selectAllInActiveColumn,
      runSelectionAction: actions.runSelectionAction,
      resetWarnings: actions.resetWarnings,
      openSavedScan: actions.openSavedScan,
      exportScan: actions.exportScan,
      comparePrevious: actions.comparePrevious,
      compareWith: actions.compareWith,
      changeLanguage: (code) => void actions.changeLanguage(code),
      focusedElement: () => document.activeElement,
    };
    return registerMenuListeners(listenEvent, menuEventActions(host));
  }, [core]);
  return null;
}
