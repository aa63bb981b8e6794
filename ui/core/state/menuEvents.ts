// The native menu's events and the UI action each one runs. Listeners are registered once for the life of
// the UI, so every action reads the state through the latest-value mirrors the host hands over.

import type { invokeCommand, Unsubscribe } from '../bridge';
import type { DialogId } from '../dialogStack';
import { logFailure } from '../reporting';
import type { FileNode } from '../types';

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
] as const;

export type MenuEventName = (typeof MENU_EVENTS)[number];

type Mirror<T> = { readonly current: T };

export interface MenuEventHost {
  scanStateRef: Mirror<string>;
  checkedItemsRef: Mirror<readonly FileNode[]>;
  scanTriggerSourceRef: { current: string };
  openDialog(id: DialogId): void;
  scanHome(): unknown;
  selectDirectory(): unknown;
  scanWholeDisk(): unknown;
  selectAllInActiveColumn(): void;
  /** The menu's entry into the Trash flow. */
  trashFromMenu(): void;
  changeLanguage(code: string): void;
  resetWarnings(): void;
  invoke: typeof invokeCommand;
  writeClipboardText(text: string): Promise<void>;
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
  /** The one selected item, while the results screen shows. */
  const singleItem = (): FileNode | undefined => {
    if (host.scanStateRef.current !== 'results') return undefined;
    const checked = host.checkedItemsRef.current;
    return checked.length === 1 ? checked[0] : undefined;
  };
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
    'menu-move-to-trash': () => host.trashFromMenu(),
    'menu-open': () => {
      const item = singleItem();
      if (item) host.invoke('open_item', { path: item.path }).catch((err) => logFailure('open item', err, true));
    },
    'menu-reveal': () => {
      const item = singleItem();
      if (item) {
        host.invoke('quicklook_item', { paths: [item.path] }).catch((err) => logFailure('reveal item', err, true));
      }
    },
    'menu-quick-view': () => {
      const item = singleItem();
      if (item) {
        host.invoke('quicklook_preview', { path: item.path }).catch((err) => logFailure('preview item', err, true));
      }
    },
    'menu-copy-path': () => {
      const item = singleItem();
      if (item) host.writeClipboardText(item.path).catch((err) => logFailure('copy path to clipboard', err, true));
    },
    'menu-change-lang': (payload) => {
      if (typeof payload === 'string') host.changeLanguage(payload);
    },
    'menu-reset-warnings': () => host.resetWarnings(),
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
