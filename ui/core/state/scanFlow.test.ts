import { describe, expect, it, vi } from 'vitest';
import { deferred, scanTree, type Deferred } from '../../test/fakeBackend';
import type { invokeCommand } from '../bridge';
import type { CommandName } from '../commands';
import { createSessionTelemetry, type SessionReport } from '../sessionTelemetry';
import type { DiskSpace, ScanState } from '../types';
import { createScanFlow, SCAN_START_DELAY_MS, type ScanFlowHost } from './scanFlow';

type Replies = Partial<Record<CommandName, (args: Record<string, unknown>) => unknown>>;

function setup(replies: Replies, sandboxed?: boolean, delay: (ms: number) => Promise<void> = async () => {}) {
  const states: ScanState[] = [];
  const events: string[] = [];
  const diskStats: DiskSpace[] = [];
  const reports: SessionReport[] = [];
  let clock = 1000;
  const session = createSessionTelemetry(
    () => (r) => reports.push(r),
    () => clock,
  );
  const host: ScanFlowHost = {
    setScanState: (s) => {
      states.push(s);
      events.push(`state ${s}`);
    },
    setScanPath: vi.fn((p: string) => events.push(`path ${p}`)),
    clearDuplicateResults: vi.fn(() => events.push('clear duplicates')),
    setError: vi.fn((m) => events.push(`error ${JSON.stringify(m)}`)),
    setCheckedItems: vi.fn((items) => events.push(`checked ${items.length}`)),
    resetProgress: vi.fn(() => events.push('reset progress')),
    beginDiskQuery: () => (stats) => diskStats.push(stats),
    initScanResultState: vi.fn(),
    eagerLoadChildrenOf: vi.fn(),
    clearState: vi.fn(() => states.push('welcome')),
    isSandboxed: () => sandboxed,
    openDialog: vi.fn(),
    scanTypeRef: { current: 'home' },
    scanTriggerSourceRef: { current: 'button' },
  };
  const invoke = vi.fn(async (cmd: CommandName, args?: Record<string, unknown>) => {
    const reply = replies[cmd];
    if (!reply) throw new Error(`unexpected ${cmd}`);
    events.push(cmd);
    return reply(args ?? {});
  }) as unknown as typeof invokeCommand;
  const flow = createScanFlow(host, { invoke, session, delay });
  return { flow, host, session, states, events, diskStats, reports, invoke: invoke as unknown as ReturnType<typeof vi.fn>, tick: (ms: number) => (clock += ms) };
}

const disk = () => ({ total: 10, available: 5 });

describe('startScanWithPath', () => {
  it('installs a tree, shows the results and records the blocked time', async () => {
    const tree = scanTree('/data');
    const t = setup({ get_disk_space: disk, start_scan: () => ({ tree, blocked_time_ms: 450 }) });
    await t.flow.startScanWithPath('/data');
    expect(t.states).toEqual(['scanning', 'results']);
    expect(t.host.initScanResultState).toHaveBeenCalledWith(tree, null);
    expect(t.host.eagerLoadChildrenOf).toHaveBeenCalledWith(tree);
    expect(t.diskStats).toHaveLength(2);
    expect(t.session.activeSessionRef.current).toBe(true);
    expect(t.session.scanBlockedTimeRef.current).toBe(450);
  });

  it('goes on when the disk query fails, and a reply without a tree closes the session unsent', async () => {
    const t = setup({
      get_disk_space: () => {
        throw new Error('Failed to query disk space via statvfs');
      },
      start_scan: () => ({ tree: null, blocked_time_ms: 0 }),
    });
    await t.flow.startScanWithPath('/data');
    expect(t.states).toEqual(['scanning', 'welcome']);
    expect(t.host.setError).toHaveBeenLastCalledWith(undefined);
    expect(t.session.activeSessionRef.current).toBe(false);
    expect(t.reports).toEqual([]);
  });

  it('maps a failed scan to a message and closes the session unsent', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup({
      get_disk_space: disk,
      start_scan: () => {
        throw Object.assign(new Error('Path does not exist'), { code: 'path_not_found' });
      },
    });
    await t.flow.startScanWithPath('/gone');
    expect(t.states).toEqual(['scanning', 'welcome']);
    expect(t.host.setError).toHaveBeenLastCalledWith({ key: 'err_path_not_exist' });
    expect(t.session.activeSessionRef.current).toBe(false);
    expect(t.reports).toEqual([]);
  });

  it('ends a session still open as completed before a new scan opens its own', async () => {
    const first = deferred<unknown>();
    const t = setup({ get_disk_space: disk, start_scan: () => first.promise });
    t.host.scanTypeRef.current = 'disk';
    t.host.scanTriggerSourceRef.current = 'menu';
    void t.flow.startScanWithPath('/');
    await Promise.resolve();
    t.tick(500);
    void t.flow.startScanWithPath('/data');
    expect(t.reports).toHaveLength(1);
    expect(t.reports[0]).toMatchObject({ outcome: 'completed', scanType: 'disk', triggerSource: 'menu', startTime: 1000, endTime: 1500 });
    expect(t.session.activeSessionRef.current).toBe(true);
    expect(t.session.scanStartTimeRef.current).toBe(1500);
  });
});

describe('scan generations', () => {
  it('resets everything at once, then waits before it asks the back end', async () => {
    const gate = deferred<void>();
    const delays: number[] = [];
    const t = setup({ get_disk_space: disk, start_scan: () => ({ tree: null, blocked_time_ms: 0 }) }, undefined, (ms) => {
      delays.push(ms);
      return gate.promise;
    });
    const running = t.flow.startScanWithPath('/data');
    expect(t.events).toEqual(['path /data', 'state scanning', 'clear duplicates', 'error undefined', 'checked 0', 'reset progress']);
    expect(delays).toEqual([SCAN_START_DELAY_MS]);
    gate.resolve();
    await running;
    expect(t.events.slice(6)).toEqual(['get_disk_space', 'start_scan', 'state welcome']);
  });

  it.each<[string, (d: Deferred<unknown>) => void]>([
    ['a tree', (d) => d.resolve({ tree: scanTree('/old'), blocked_time_ms: 9 })],
    ['no tree', (d) => d.resolve({ tree: null, blocked_time_ms: 0 })],
    ['a failure', (d) => d.reject(new Error('Path does not exist'))],
  ])('a superseded scan answering with %s leaves the newer one alone', async (_label, settleOld) => {
    const replies = [deferred<unknown>(), deferred<unknown>()];
    let call = 0;
    const t = setup({ get_disk_space: disk, start_scan: () => replies[call++].promise });
    const first = t.flow.startScanWithPath('/old');
    await vi.waitFor(() => expect(call).toBe(1));
    const second = t.flow.startScanWithPath('/new');
    await vi.waitFor(() => expect(call).toBe(2));
    settleOld(replies[0]);
    await first;
    expect(t.states).toEqual(['scanning', 'scanning']);
    expect(t.host.setError).toHaveBeenCalledTimes(2);
    expect(t.host.initScanResultState).not.toHaveBeenCalled();
    expect(t.session.activeSessionRef.current).toBe(true);
    const tree = scanTree('/new');
    replies[1].resolve({ tree, blocked_time_ms: 0 });
    await second;
    expect(t.states).toEqual(['scanning', 'scanning', 'results']);
    expect(t.host.initScanResultState).toHaveBeenCalledExactlyOnceWith(tree, null);
  });

  it('drops the disk answer of a scan superseded while it waited', async () => {
    const firstDisk = deferred<DiskSpace>();
    let diskCalls = 0;
    const t = setup({ get_disk_space: () => (diskCalls++ === 0 ? firstDisk.promise : { total: 2, available: 1 }), start_scan: () => new Promise(() => {}) });
    const first = t.flow.startScanWithPath('/a');
    await vi.waitFor(() => expect(diskCalls).toBe(1));
    void t.flow.startScanWithPath('/b');
    await vi.waitFor(() => expect(t.diskStats).toEqual([{ total: 2, available: 1 }]));
    firstDisk.resolve({ total: 10, available: 5 });
    await first;
    expect(t.diskStats).toEqual([{ total: 2, available: 1 }]);
    expect(t.events.filter((e) => e === 'start_scan')).toHaveLength(1);
  });
});

describe('cancelScan', () => {
  it.each([
    ['without a tree', { tree: null, blocked_time_ms: 0 }],
    ['with a tree', { tree: scanTree('/data'), blocked_time_ms: 0 }],
  ])('reports the session as aborted once, clears both trees, and a late reply %s keeps the welcome screen', async (_label, late) => {
    const scan = deferred<unknown>();
    const t = setup({ get_disk_space: disk, start_scan: () => scan.promise, cancel_scan: () => null, clear_scan_state: () => null });
    const running = t.flow.startScanWithPath('/data');
    await vi.waitFor(() => expect(t.invoke).toHaveBeenCalledWith('start_scan', { path: '/data' }));
    await t.flow.cancelScan();
    expect(t.host.clearState).toHaveBeenCalledTimes(1);
    expect(t.invoke).toHaveBeenLastCalledWith('clear_scan_state');
    scan.resolve(late);
    await running;
    expect(t.host.initScanResultState).not.toHaveBeenCalled();
    expect(t.states).toEqual(['scanning', 'welcome']);
    expect(t.reports.map((r) => r.outcome)).toEqual(['aborted']);
  });

  it('stops when the back end refuses to cancel', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup({
      cancel_scan: () => {
        throw new Error('busy');
      },
    });
    await t.flow.cancelScan();
    expect(t.host.clearState).not.toHaveBeenCalled();
  });
});

describe('entry actions', () => {
  it('scanWholeDisk opens the sandbox dialog instead of scanning when sandboxed', async () => {
    const t = setup({}, true);
    await t.flow.scanWholeDisk();
    expect(t.host.openDialog).toHaveBeenCalledWith('sandbox');
    expect(t.host.scanTypeRef.current).toBe('disk');
    expect(t.states).toEqual([]);
  });

  it('scanWholeDisk scans "/" while the sandbox answer is unknown', async () => {
    const t = setup({ get_disk_space: disk, start_scan: () => ({ tree: null, blocked_time_ms: 0 }) });
    await t.flow.scanWholeDisk();
    expect(t.invoke).toHaveBeenCalledWith('start_scan', { path: '/' });
  });

  it('an empty home folder answer ends scanHome silently', async () => {
    const t = setup({ get_home_dir: () => '' });
    await t.flow.scanHome();
    expect(t.states).toEqual([]);
    expect(t.host.setError).not.toHaveBeenCalled();
  });

  it.each<[string, Replies]>([
    ['the home query', { get_home_dir: () => Promise.reject(new Error('Failed to resolve home directory')) }],
    ['the permission check', { get_home_dir: () => '/h', check_directory_read_permission: () => Promise.reject(new Error('x')) }],
    ['the picker', { get_home_dir: () => '/h', check_directory_read_permission: () => false, select_directory: () => Promise.reject(new Error('x')) }],
  ])('a failure of %s inside scanHome shows the home-folder message', async (_label, replies) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup(replies);
    await t.flow.scanHome();
    expect(t.host.setError).toHaveBeenCalledWith({ key: 'err_resolve_home' });
    expect(t.states).toEqual([]);
  });

  it('selectCleanup opens the duplicate finder on the picked folder and leaves the tree alone', async () => {
    const t = setup({ select_directory: () => '/media/photos' });
    await t.flow.selectCleanup('duplicate-finder');
    expect(t.invoke).toHaveBeenCalledWith('select_directory', { defaultPath: null });
    expect(t.host.setScanPath).toHaveBeenCalledWith('/media/photos');
    expect(t.states).toEqual(['duplicate-finder']);
    expect(t.host.clearState).not.toHaveBeenCalled();
    expect(t.host.initScanResultState).not.toHaveBeenCalled();
  });

  it.each(['selectDirectory', 'selectCleanup'] as const)('%s shows the picker message when the picker fails', async (action) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup({ select_directory: () => Promise.reject(new Error('no display')) });
    await t.flow[action]('duplicate-finder');
    expect(t.host.setError).toHaveBeenCalledWith({ key: 'err_open_picker' });
    expect(t.states).toEqual([]);
  });
});
