import { afterEach, describe, expect, it, vi } from 'vitest';
import { scanTree } from '../../test/fakeBackend';
import type { invokeCommand, listenEvent } from '../bridge';
import type { CommandName } from '../commands';
import { PREF_KEYS } from '../preferences';
import type { HistoryEntry, SavedScanInfo } from '../types';
import { createAppCore } from './appCore';
import { defaultExportName, scanMenuEnabled } from './savedScan';

type Replies = Partial<Record<CommandName, (args: Record<string, unknown>) => unknown>>;

const SAVED: SavedScanInfo = { file: '/home/ada/old-home.json.zst', root: '/home/ada', taken_at: Date.UTC(2026, 2, 5, 12) };
const kept = (taken_at: number, file = `/k/${taken_at}.json.zst`): HistoryEntry => ({ file, root: '/home/ada', taken_at, total: 10 });

function setup(replies: Replies = {}) {
  const all: Replies = {
    check_app_sandboxed: () => false,
    check_package_managed: () => false,
    get_home_dir: () => '/home/ada',
    get_disk_space: () => ({ total: 100, available: 40 }),
    get_directory_children: () => [],
    get_system_telemetry: () => ({ os_version: 'x', device_model: 'x', device_arch: 'x' }),
    update_menu_state: () => null,
    get_scan_history: () => [],
    select_scan_file: () => '/home/ada/old-home.json.zst',
    open_scan: () => ({ tree: scanTree('/home/ada'), blocked_time_ms: 0, saved: SAVED }),
    paths_exist: ({ paths }) => (paths as string[]).map((p) => !p.endsWith('a.pdf')),
    ...replies,
  };
  const invoke = vi.fn(async (cmd: CommandName, args?: Record<string, unknown>) => {
    const reply = all[cmd];
    if (!reply) throw new Error(`unexpected ${cmd}`);
    return reply(args ?? {});
  });
  const core = createAppCore({
    invoke: invoke as unknown as typeof invokeCommand,
    listen: (() => () => {}) as unknown as typeof listenEvent,
    target: new EventTarget() as unknown as Window,
    sessionSink: () => undefined,
    updateCheck: async () => undefined,
    delay: async () => {},
    setTimer: () => 0,
    clearTimer: () => {},
    requestFrame: (run) => run(),
  });
  const callsOf = (cmd: CommandName) => invoke.mock.calls.filter(([c]) => c === cmd).map(([, args]) => args as Record<string, unknown>);
  return { core, invoke, callsOf, state: () => core.store.get() };
}

afterEach(() => localStorage.clear());

describe('opening a saved scan', () => {
  it('shows its tree as a scan would, remembers where it came from and asks about earlier kept scans', async () => {
    const t = setup({ get_scan_history: () => [kept(SAVED.taken_at! - 1), kept(SAVED.taken_at!, SAVED.file)] });
    await t.core.actions.openSavedScan();
    expect(t.callsOf('select_scan_file')).toEqual([{ mode: 'open', defaultName: null }]);
    expect(t.callsOf('open_scan')).toEqual([{ path: SAVED.file }]);
    const s = t.state();
    expect([s.scanState, s.scanResult?.path, s.savedScan, s.scanPath, s.error]).toEqual(['results', '/home/ada', SAVED, '/home/ada', undefined]);
    expect(t.callsOf('get_scan_history')).toEqual([{ path: '/home/ada' }]);
    expect(s.historyHasEarlier).toBe(true);
  });

  it("keeps the shown tree and shows the back end's text when the file cannot be read; a cancelled chooser changes nothing", async () => {
    const t = setup({
      start_scan: () => ({ tree: scanTree('/data'), blocked_time_ms: 0 }),
      open_scan: () => {
        throw { code: 'bad_export', message: 'Cannot open the saved scan "/x.json": not JSON' };
      },
    });
    await t.core.actions.startScanWithPath('/data');
    const before = t.state().scanResult;
    expect(before?.path).toBe('/data');
    await t.core.actions.openSavedScan();
    expect(t.state().scanResult).toBe(before);
    expect(t.state().savedScan).toBeUndefined();
    expect(t.state().error).toEqual({ text: 'Cannot open the saved scan "/x.json": not JSON' });

    const c = setup({ select_scan_file: () => null });
    await c.core.actions.openSavedScan();
    expect(c.callsOf('open_scan')).toEqual([]);
    expect(c.state().scanState).toBe('welcome');
  });

  it('offers file actions only for items that exist here, and forgets all of it when a scan replaces the tree', async () => {
    const t = setup({ start_scan: () => ({ tree: scanTree('/home/ada'), blocked_time_ms: 0 }) });
    const stop = t.core.start();
    await t.core.actions.openSavedScan();
    const root = t.state().scanResult!;
    const [docs, pdf] = root.children!;
    for (const item of [docs, pdf, docs]) t.core.actions.setCheckedItems([item]);
    await vi.waitFor(() => expect(t.state().pathPresence.size).toBe(3));
    // Each path is asked about once, as it is selected.
    expect(t.callsOf('paths_exist').flatMap((a) => a.paths as string[])).toEqual([root.path, docs.path, pdf.path]);
    t.core.actions.setCheckedItems([pdf]);

    // The missing file: neither opened from the menu nor the keyboard, and the native menu says so.
    expect(t.core.actions.runSelectionAction('open')).toBe(false);
    expect(t.callsOf('update_menu_state').at(-1)).toMatchObject({ enabled: { open: false, move_to_trash: false, copy_path: true, export_scan: true } });
    t.core.actions.setCheckedItems([docs]);
    expect(t.callsOf('update_menu_state').at(-1)).toMatchObject({ enabled: { open: true, move_to_trash: true } });

    await t.core.actions.startScanWithPath('/home/ada');
    expect([t.state().savedScan, t.state().pathPresence.size]).toEqual([undefined, 0]);
    t.core.actions.setCheckedItems([pdf]);
    expect(t.callsOf('update_menu_state').at(-1)).toMatchObject({ enabled: { open: true } });
    stop();
  });
});

describe('exporting the shown scan', () => {
  it('suggests "<folder>-<date>.json.zst" and writes where the user chose', async () => {
    const t = setup({ select_scan_file: () => '/out/home.json', export_scan: () => null });
    await t.core.actions.openSavedScan();
    await t.core.actions.exportScan();
    expect(t.callsOf('select_scan_file').at(-1)).toEqual({ mode: 'save', defaultName: 'ada-2026-03-05.json.zst' });
    expect(t.callsOf('export_scan')).toEqual([{ path: '/out/home.json' }]);
  });

  it("shows the back end's text when the export fails, and does nothing without a tree", async () => {
    const t = setup({
      export_scan: () => {
        throw { code: 'export_failed', message: 'Cannot write the scan export "/ro/x.json": Permission denied' };
      },
    });
    await t.core.actions.exportScan();
    expect(t.callsOf('select_scan_file')).toEqual([]);
    await t.core.actions.openSavedScan();
    await t.core.actions.exportScan();
    expect(t.state().error).toEqual({ text: 'Cannot write the scan export "/ro/x.json": Permission denied' });
  });

  it.each([
    ['/home/ada', 'ada'],
    ['/', 'disk'],
    ['/srv/a:b*?', 'a-b--'],
    ['/data/', 'data'],
  ])('names an export of %s after %s', (root, base) => {
    expect(defaultExportName(root, new Date(2026, 0, 9, 23, 59).getTime())).toBe(`${base}-2026-01-09.json.zst`);
  });
});

describe('the scan history', () => {
  it('tells this scan from the earlier kept ones by its own entry, and is asked to keep nothing when switched off', async () => {
    const own = kept(1_000);
    const keptReply = () => ({ tree: scanTree('/home/ada'), blocked_time_ms: 0, kept: { file: own.file, taken_at: own.taken_at } });
    const cases = [
      { history: [own], earlier: false },
      // Taken in the same second, as fast rescans are: still earlier, and still not this one.
      { history: [own, kept(999)], earlier: true },
    ];
    for (const { history, earlier } of cases) {
      const t = setup({ start_scan: keptReply, get_scan_history: () => history });
      await t.core.actions.startScanWithPath('/home/ada');
      await vi.waitFor(() => expect(t.callsOf('get_scan_history')).toHaveLength(1));
      await vi.waitFor(() => expect(t.state().historyHasEarlier).toBe(earlier));
      expect(t.callsOf('start_scan').at(-1)).toEqual({ path: '/home/ada' });
    }

    // Not kept, the scan is newer than every kept one.
    localStorage.setItem(PREF_KEYS.keepHistory, 'false');
    const off = setup({ start_scan: () => ({ tree: scanTree('/home/ada'), blocked_time_ms: 0 }), get_scan_history: () => [kept(5_000_000)] });
    await off.core.actions.startScanWithPath('/home/ada');
    await vi.waitFor(() => expect(off.state().historyHasEarlier).toBe(true));
    expect(off.callsOf('start_scan').at(-1)).toEqual({ path: '/home/ada', keepHistory: false });
  });

  it('enables the File menu items only with a scan shown, and the previous-scan item only with an earlier one', () => {
    const tree = scanTree();
    expect(scanMenuEnabled({ scanState: 'results', scanResult: tree, historyHasEarlier: true })).toEqual({ export_scan: true, compare_with: true, compare_previous: true });
    expect(scanMenuEnabled({ scanState: 'results', scanResult: tree, historyHasEarlier: false }).compare_previous).toBe(false);
    expect(scanMenuEnabled({ scanState: 'welcome', scanResult: tree, historyHasEarlier: true })).toEqual({ export_scan: false, compare_with: false, compare_previous: false });
  });

  it('clears the history and no longer offers the previous scan', async () => {
    const t = setup({ get_scan_history: () => [kept(1)], clear_scan_history: () => null });
    await t.core.actions.openSavedScan();
    expect(t.state().historyHasEarlier).toBe(true);
    await t.core.actions.clearScanHistory();
    expect(t.state().historyHasEarlier).toBe(false);
  });
});
