import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../../test/fakeBackend';
import type { Unsubscribe } from '../bridge';
import { MENU_EVENTS, menuEventActions, registerMenuListeners, selectAllInFocusedField, type MenuEventHost, type MenuEventName } from './menuEvents';

function setup(overrides: Partial<MenuEventHost> = {}) {
  const calls: string[] = [];
  const record = (name: string) => vi.fn((...args: unknown[]) => void calls.push([name, ...args].join(' ')));
  const host: MenuEventHost = {
    scanTriggerSourceRef: { current: 'button' },
    openDialog: record('openDialog'),
    scanHome: vi.fn(() => calls.push(`scanHome from ${host.scanTriggerSourceRef.current}`)),
    selectDirectory: vi.fn(() => calls.push(`selectDirectory from ${host.scanTriggerSourceRef.current}`)),
    scanWholeDisk: vi.fn(() => calls.push(`scanWholeDisk from ${host.scanTriggerSourceRef.current}`)),
    selectAllInActiveColumn: record('selectAllInActiveColumn'),
    runSelectionAction: record('runSelectionAction'),
    changeLanguage: record('changeLanguage'),
    resetWarnings: record('resetWarnings'),
    openSavedScan: record('openSavedScan'),
    exportScan: record('exportScan'),
    comparePrevious: record('comparePrevious'),
    compareWith: record('compareWith'),
    focusedElement: () => document.body,
    ...overrides,
  };
  return { host, calls, actions: menuEventActions(host) };
}

describe('menu event actions', () => {
  it('runs the action of each event', () => {
    const t = setup();
    const cases: [MenuEventName, unknown, string][] = [
      ['menu-about', null, 'openDialog about'],
      ['menu-settings', null, 'openDialog settings'],
      ['menu-scan-home', null, 'scanHome from menu'],
      ['menu-select-folder', null, 'selectDirectory from menu'],
      ['menu-scan-whole-disk', null, 'scanWholeDisk from menu'],
      ['menu-select-all', null, 'selectAllInActiveColumn'],
      ['menu-move-to-trash', null, 'runSelectionAction trash'],
      ['menu-open', null, 'runSelectionAction open'],
      ['menu-reveal', null, 'runSelectionAction reveal'],
      ['menu-quick-view', null, 'runSelectionAction preview'],
      ['menu-copy-path', null, 'runSelectionAction copyPath'],
      ['menu-change-lang', 'pt', 'changeLanguage pt'],
      ['menu-reset-warnings', null, 'resetWarnings'],
      ['menu-open-scan', null, 'openSavedScan'],
      ['menu-export-scan', null, 'exportScan'],
      ['menu-compare-previous', null, 'comparePrevious'],
      ['menu-compare-with', null, 'compareWith'],
    ];
    expect(cases.map((c) => c[0]).sort()).toEqual([...MENU_EVENTS].sort());
    for (const [event, payload, expected] of cases) {
      t.calls.length = 0;
      t.host.scanTriggerSourceRef.current = 'button';
      t.actions[event](payload);
      expect(t.calls, event).toEqual([expected]);
    }
  });

  it('ignores a language payload that is not text', () => {
    const t = setup();
    t.actions['menu-change-lang'](42);
    expect(t.host.changeLanguage).not.toHaveBeenCalled();
  });
});

describe('Select All from the menu', () => {
  const make = (html: string) => {
    document.body.innerHTML = html;
    const el = document.body.firstElementChild as HTMLElement;
    el.focus();
    return el;
  };

  it('selects the text of a focused field and leaves the file selection alone', () => {
    for (const html of ['<input type="text" value="hello">', '<input value="hello">', '<input type="search" value="hello">', '<textarea>hello</textarea>']) {
      const el = make(html) as HTMLInputElement;
      const t = setup({ focusedElement: () => document.activeElement });
      t.actions['menu-select-all'](null);
      expect(t.calls, html).toEqual([]);
      expect([el.selectionStart, el.selectionEnd], html).toEqual([0, 5]);
    }
    const editable = make('<div contenteditable="true">hello <b>world</b></div>');
    editable.focus();
    const t = setup({ focusedElement: () => editable });
    t.actions['menu-select-all'](null);
    expect(t.calls).toEqual([]);
    expect(window.getSelection()?.toString()).toBe('hello world');
  });

  it('selects all items when the focus is not in a text field', () => {
    for (const html of ['<input type="checkbox">', '<button>ok</button>']) {
      make(html);
      const t = setup({ focusedElement: () => document.activeElement });
      t.actions['menu-select-all'](null);
      expect(t.calls, html).toEqual(['selectAllInActiveColumn']);
    }
    expect(selectAllInFocusedField(null)).toBe(false);
  });
});

describe('registerMenuListeners', () => {
  it('registers in order, each after the previous one, and removes every listener on teardown', async () => {
    const order: string[] = [];
    const removed: string[] = [];
    const gates = new Map<string, ReturnType<typeof deferred<Unsubscribe>>>();
    const listen = (name: MenuEventName) => {
      order.push(name);
      const gate = deferred<Unsubscribe>();
      gates.set(name, gate);
      return gate.promise;
    };
    const teardown = registerMenuListeners(listen, setup().actions);
    for (const name of MENU_EVENTS) {
      await vi.waitFor(() => expect(order[order.length - 1]).toBe(name));
      expect(order.length, 'the next registration waits for this one').toBe(MENU_EVENTS.indexOf(name) + 1);
      gates.get(name)!.resolve(() => removed.push(name));
    }
    await vi.waitFor(() => expect(order).toHaveLength(MENU_EVENTS.length));
    await Promise.resolve();
    teardown();
    expect(removed.sort()).toEqual([...MENU_EVENTS].sort());
    teardown();
    expect(removed).toHaveLength(MENU_EVENTS.length);
  });

  it('a teardown during registration removes the listener that then arrives and registers no more', async () => {
    const order: string[] = [];
    const removed: string[] = [];
    const gates: ReturnType<typeof deferred<Unsubscribe>>[] = [];
    const teardown = registerMenuListeners((name) => {
      order.push(name);
      const gate = deferred<Unsubscribe>();
      gates.push(gate);
      return gate.promise;
    }, setup().actions);
    gates[0].resolve(() => removed.push('menu-about'));
    await vi.waitFor(() => expect(order).toEqual(['menu-about', 'menu-settings']));
    teardown();
    expect(removed).toEqual(['menu-about']);
    gates[1].resolve(() => removed.push('menu-settings'));
    await vi.waitFor(() => expect(removed).toEqual(['menu-about', 'menu-settings']));
    await new Promise((r) => setTimeout(r, 0));
    expect(order).toHaveLength(2);
  });

  it('delivers each event payload to its action', () => {
    const handlers = new Map<string, (e: { payload: unknown }) => void>();
    const t = setup();
    const teardown = registerMenuListeners((name, handler) => {
      handlers.set(name, handler);
      return () => handlers.delete(name);
    }, t.actions);
    return vi
      .waitFor(() => expect(handlers.size).toBe(MENU_EVENTS.length))
      .then(() => {
        handlers.get('menu-change-lang')!({ payload: 'de' });
        expect(t.calls).toEqual(['changeLanguage de']);
        teardown();
        expect(handlers.size).toBe(0);
      });
  });
});
