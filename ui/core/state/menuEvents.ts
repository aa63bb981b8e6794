// The native menu's events and the UI action each one runs. Listeners are registered once for the life of
// the UI, so every action reads the state through the latest-value mirrors the host hands over.

import type { Unsubscribe } from '../bridge';
import type { DialogId } from '../dialogStack';
import { logFailure } from '../reporting';
import type { ItemActionId } from './actions';

/** In registration order. */
export const MENU_EVENTS = [
  'menu-about',
  'menu-settings',
  'menu-scan-home',
  'menu-select-folder',
  'menu-scan-whole-disk',
  'menu-select-all',
  'menu-move-to-trash',
  'menu-open',
  'menu-reveal',
  'menu-quick-view',
  'menu-copy-path',
  'menu-change-lang',
  'menu-reset-warnings',
  'menu-open-scan',
  'menu-export-scan',
  'menu-compare-previous',
  'menu-compare-with',
] as const;

export type MenuEventName = (typeof MENU_EVENTS)[number];

export interface MenuEventHost {
  scanTriggerSourceRef: { current: string };
  openDialog(id: DialogId): void;
  scanHome(): unknown;
  selectDirectory(): unknown;
  scanWholeDisk(): unknown;
  selectAllInActiveColumn(): void;
  /** Runs an item action on the newest selection, when the screen and the selection allow it. */
  runSelectionAction(id: ItemActionId): unknown;
  changeLanguage(code: string): void;
  resetWarnings(): void;
  openSavedScan(): unknown;
  exportScan(): unknown;
  comparePrevious(): unknown;
  compareWith(): unknown;
  /** The element with the keyboard focus (document.activeElement). */
  focusedElement(): Element | null;
}

const TEXT_INPUT_TYPES = new Set(['text', 'search', 'url', 'tel', 'email', 'password', 'number']);

/**
 * Selects all text of the focused field when one has the focus; false when the focus is elsewhere.
 * Select All from the menu then belongs to the field, never to the file selection.
 */
export function selectAllInFocusedField(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  if (tag === 'TEXTAREA' || (tag === 'INPUT' && TEXT_INPUT_TYPES.has((el as HTMLInputElement).type))) {
    try {
      (el as HTMLInputElement).select();
    } catch {
      // Some input types have no text selection.
    }
    return true;
  }
  const editingHost = el.closest('[contenteditable]');
  if ((el as HTMLElement).isContentEditable || (editingHost && editingHost.getAttribute('contenteditable') !== 'false')) {
    const selection = el.ownerDocument.defaultView?.getSelection();
    if (selection) {
      const range = el.ownerDocument.createRange();
      range.selectNodeContents(editingHost ?? el);
      selection.removeAllRanges();
      selection.addRange(range);
    }
    return true;
  }
  return false;
}

/** The action of every menu event. */
export function menuEventActions(host: MenuEventHost): Record<MenuEventName, (payload: unknown) => void> {
  const fromMenu = (scan: () => unknown) => () => {
    host.scanTriggerSourceRef.current = 'menu';
    void scan();
  };
  return {
    'menu-about': () => host.openDialog('about'),
    'menu-settings': () => host.openDialog('settings'),
    'menu-scan-home': fromMenu(() => host.scanHome()),
    'menu-select-folder': fromMenu(() => host.selectDirectory()),
    'menu-scan-whole-disk': fromMenu(() => host.scanWholeDisk()),
    'menu-select-all': () => {
      if (!selectAllInFocusedField(host.focusedElement())) host.selectAllInActiveColumn();
    },
    'menu-move-to-trash': () => host.runSelectionAction('trash'),
    'menu-open': () => host.runSelectionAction('open'),
    'menu-reveal': () => host.runSelectionAction('reveal'),
    'menu-quick-view': () => host.runSelectionAction('preview'),
    'menu-copy-path': () => host.runSelectionAction('copyPath'),
    'menu-change-lang': (payload) => {
      if (typeof payload === 'string') host.changeLanguage(payload);
    },
    'menu-reset-warnings': () => host.resetWarnings(),
    'menu-open-scan': () => void host.openSavedScan(),
    'menu-export-scan': () => void host.exportScan(),
    'menu-compare-previous': () => void host.comparePrevious(),
    'menu-compare-with': () => void host.compareWith(),
  };
}

export type Listen = (name: MenuEventName, handler: (event: { payload: unknown }) => void) => Unsubscribe | Promise<Unsubscribe>;

/**
 * Registers one listener per menu event, each awaited before the next. The returned teardown removes every
 * registered listener; a registration that completes after teardown is removed at once and ends the run.
 */
export function registerMenuListeners(listen: Listen, actions: Record<MenuEventName, (payload: unknown) => void>): () => void {
  let tornDown = false;
  const registered: Unsubscribe[] = [];
  void (async () => {
    for (const name of MENU_EVENTS) {
      let unlisten: Unsubscribe;
      try {
        unlisten = await listen(name, ({ payload }) => actions[name](payload));
      } catch (err) {
        logFailure(`listen to ${name}`, err);
        continue;
      }
      if (tornDown) {
        unlisten();
        return;
      }
      registered.push(unlisten);
    }
  })();
  return () => {
    tornDown = true;
    for (const unlisten of registered.splice(0)) unlisten();
  };
}
