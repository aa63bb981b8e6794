import { afterEach, describe, expect, it, vi } from 'vitest';
import { getLanguage, isLanguageLoaded, setLanguage } from '../../i18n';
import { deferred, scanTree, type Deferred } from '../../test/fakeBackend';
import type { invokeCommand, listenEvent } from '../bridge';
import type { CommandName } from '../commands';
import type { SessionReport } from '../sessionTelemetry';
import { EMPTY_PROGRESS, type DiskSpace } from '../types';
import type { UpdateInfo } from '../updates';
import { createAppCore } from './appCore';

type Replies = Partial<Record<CommandName, (args: Record<string, unknown>) => unknown>>;

const DEFAULTS: Replies = {
  check_app_sandboxed: () => false,
  check_package_managed: () => false,
  get_home_dir: () => '/home/ada',
  get_disk_space: () => ({ total: 100, available: 40 }),
  get_directory_children: () => [],
};

function setup(replies: Replies = {}, update: () => Promise<UpdateInfo | undefined> = async () => undefined) {
  const all = { ...DEFAULTS, ...replies };
  const invoke = vi.fn(async (cmd: CommandName, args?: Record<string, unknown>) => {
    const reply = all[cmd];
    if (!reply) throw new Error(`unexpected ${cmd}`);
    return reply(args ?? {});
  }) as unknown as typeof invokeCommand;
  const listeners = new Map<string, (e: { payload: unknown }) => void>();
  const listen = ((name: string, handler: (e: { payload: unknown }) => void) => {
    listeners.set(name, handler);
    return () => listeners.delete(name);
  }) as unknown as typeof listenEvent;
  const timers: (() => void)[] = [];
  const frames: (() => void)[] = [];
  const reports: SessionReport[] = [];
  const core = createAppCore({
    invoke,
    listen,
    target: new EventTarget() as unknown as Window,
    sessionSink: () => (r) => reports.push(r),
    updateCheck: update,
    delay: async () => {},
    setTimer: (run) => timers.push(run),
    clearTimer: () => {},
    requestFrame: (run) => frames.push(run),
  });
  const emit = (name: string, payload: unknown) => listeners.get(name)?.({ payload });
  const nextFrame = () => frames.splice(0).forEach((run) => run());
  return { core, invoke, emit, timers, listeners, frames, nextFrame };
}

afterEach(() => setLanguage('en'));

describe('app core start-up', () => {
  it('stores the language of the first run and reads the sandbox, home folder and disk', async () => {
    const t = setup();
    expect(localStorage.getItem('kelvara-language')).toBeNull();
    const stop = t.core.start();
    expect(localStorage.getItem('kelvara-language')).toBe('en');
    await vi.waitFor(() => expect(t.core.store.get().diskStats).toEqual({ total: 100, available: 40 }));
    expect(t.core.store.get().isSandboxed).toBe(false);
    expect(t.core.homePathRef.current).toBe('/home/ada');
    stop();
    expect(t.listeners.size).toBe(0);
  });

  it('offers an update found by the start-up check through the update dialog', async () => {
    const t = setup({}, async () => ({ version: '9', currentVersion: '1' }) as never);
    const open = vi.fn();
    t.core.actions.attachDialogs({ open, close: vi.fn(), closeAll: vi.fn(), isOpen: vi.fn(), layer: vi.fn() } as never);
    t.core.start();
    await vi.waitFor(() => expect(t.timers).toHaveLength(1));
    t.timers[0]();
    await vi.waitFor(() => expect(open).toHaveBeenCalledWith('update'));
    expect(t.core.store.get().updateInfo).toEqual({ version: '9', currentVersion: '1' });
  });

  it.each([
    ['a sandboxed copy', { check_app_sandboxed: () => true }, 'isSandboxed'],
    ["a package manager's copy", { check_package_managed: () => true }, 'isPackageManaged'],
  ] as const)('schedules no start-up update check for %s', async (_label, replies, field) => {
    const t = setup(replies, async () => ({ version: '9', currentVersion: '1' }) as never);
    t.core.start();
    await vi.waitFor(() => expect(t.core.store.get()[field]).toBe(true));
    await vi.waitFor(() => expect(t.core.store.get().diskStats).toBeDefined());
    expect(t.timers).toHaveLength(0);
  });

  it.each([
    ['start-up answers first', ['startup', 'scan']],
    ['the scan answers first', ['scan', 'startup']],
  ])('the start-up disk query never overwrites the first scan’s (%s)', async (_label, order) => {
    const answers: Deferred<DiskSpace>[] = [];
    const t = setup({
      get_disk_space: () => {
        const d = deferred<DiskSpace>();
        answers.push(d);
        return d.promise;
      },
      start_scan: () => new Promise(() => {}),
    });
    t.core.start();
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    void t.core.actions.startScanWithPath('/mnt/usb');
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    const [startup, scan] = answers;
    const home = { total: 100, available: 40 };
    const usb = { total: 8, available: 1 };
    for (const which of order) {
      if (which === 'startup') startup.resolve(home);
      else scan.resolve(usb);
      await vi.waitFor(() => expect(t.core.store.get().diskStats).toBeDefined());
      await Promise.resolve();
    }
    await new Promise((r) => setTimeout(r, 0));
    expect(t.core.store.get().diskStats).toEqual(usb);
  });

  it('keeps per-event progress out of the app state and resets it, the selection and fetched levels at scan start', async () => {
    const tree = scanTree('/data');
    const scan = deferred<unknown>();
    const t = setup({ start_scan: () => scan.promise, get_directory_children: () => [] });
    t.core.start();
    const watcher = vi.fn();
    t.core.store.subscribe(watcher);
    const progressWatcher = vi.fn();
    t.core.progress.subscribe(progressWatcher);
    for (const files_scanned of [3, 4, 5]) t.emit('scan-progress', { ...EMPTY_PROGRESS, files_scanned });
    expect(t.core.progress.get()).toBe(EMPTY_PROGRESS);
    t.nextFrame();
    // A burst of events is drawn once per frame, with the newest values.
    expect(t.core.progress.get().files_scanned).toBe(5);
    expect(progressWatcher).toHaveBeenCalledTimes(1);
    expect(watcher).not.toHaveBeenCalled();
    // A value still waiting for its frame when a scan starts never shows in the new scan.
    t.emit('scan-progress', { ...EMPTY_PROGRESS, files_scanned: 9 });

    t.core.actions.setCheckedItems([tree]);
    void t.core.actions.startScanWithPath('/data');
    t.nextFrame();
    expect(t.core.progress.get()).toBe(EMPTY_PROGRESS);
    expect(t.core.store.get()).toMatchObject({ scanState: 'scanning', scanPath: '/data', checkedItems: [], error: undefined });
    scan.resolve({ tree, blocked_time_ms: 0 });
    await vi.waitFor(() => expect(t.core.store.get().scanState).toBe('results'));
    expect(t.core.store.get()).toMatchObject({ scanResult: tree, navigationPath: [tree], checkedItems: [tree] });
    // The folders below the root are asked for once the results are drawn, not before.
    const asked = () => vi.mocked(t.invoke).mock.calls.filter(([cmd]) => cmd === 'get_directory_children').length;
    expect(asked()).toBe(0);
    t.nextFrame();
    expect(asked()).toBe(0);
    t.timers.splice(0).forEach((run) => run());
    expect(asked()).toBe(1);
    await vi.waitFor(() => expect(t.core.actions.childrenOf(tree.children![0])).toEqual([]));
    expect(tree.children![0].children).toBeNull();
  });

  it('switches language once its texts are in: the last of quick choices wins, whichever loads first', async () => {
    const t = setup();
    const first = t.core.actions.changeLanguage('ja');
    const second = t.core.actions.changeLanguage('ko');
    expect(t.core.store.get().activeLanguage).toBe('en');
    await Promise.all([first, second]);
    expect(t.core.store.get().activeLanguage).toBe('ko');
    expect(getLanguage()).toBe('ko');
    expect(isLanguageLoaded('ja')).toBe(true);
    expect(localStorage.getItem('kelvara-language')).toBe('ko');
  });

  it('changes language in place: stored, and the selection is handed out again as an equal copy', async () => {
    const t = setup();
    const tree = scanTree();
    t.core.actions.setCheckedItems([tree]);
    const before = t.core.store.get().checkedItems;
    await t.core.actions.changeLanguage('de');
    expect(localStorage.getItem('kelvara-language')).toBe('de');
    expect(t.core.store.get().activeLanguage).toBe('de');
    expect(t.core.store.get().checkedItems).not.toBe(before);
    expect(t.core.store.get().checkedItems).toEqual(before);
  });
});
