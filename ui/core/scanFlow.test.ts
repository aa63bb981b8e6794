import { describe, expect, it, vi } from 'vitest';
import { deferred, scanTree } from '../test/fakeBackend';
import type { invokeCommand } from './bridge';
import type { CommandName } from './commands';
import { createScanFlow, type ScanFlowHost, type ScanState } from './scanFlow';
import { createSessionTelemetry, type SessionReport } from './sessionTelemetry';

type Replies = Partial<Record<CommandName, (args: Record<string, unknown>) => unknown>>;

function setup(replies: Replies, sandboxed?: boolean) {
  const states: ScanState[] = [];
  const reports: SessionReport[] = [];
  let clock = 1000;
  const session = createSessionTelemetry(() => (r) => reports.push(r), () => clock);
  const host: ScanFlowHost = {
    setScanState: (s) => states.push(s),
    setScanPath: vi.fn(),
    clearDuplicateResults: vi.fn(),
    setErrorMsg: vi.fn(),
    setCheckedItems: vi.fn(),
    resetProgress: vi.fn(),
    setDiskStats: vi.fn(),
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
    return reply(args ?? {});
  }) as unknown as typeof invokeCommand;
  const flow = createScanFlow(host, { invoke, session, delay: async () => {} });
  return { flow, host, session, states, reports, invoke: invoke as unknown as ReturnType<typeof vi.fn>, tick: (ms: number) => (clock += ms) };
}

const disk = () => ({ total: 10, available: 5 });

describe('startScanWithPath', () => {
  it('installs a tree, shows the results and records the blocked time', async () => {
    const tree = scanTree('/data');
    const t = setup({ get_disk_space: disk, start_scan: () => ({ tree, blocked_time_ms: 450 }) });
    await t.flow.startScanWithPath('/data');
    expect(t.states).toEqual(['scanning', 'results']);
    expect(t.host.initScanResultState).toHaveBeenCalledWith(tree);
    expect(t.host.eagerLoadChildrenOf).toHaveBeenCalledWith(tree);
    expect(t.host.setDiskStats).toHaveBeenCalledTimes(2);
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
    expect(t.host.setErrorMsg).toHaveBeenLastCalledWith('');
    expect(t.session.activeSessionRef.current).toBe(false);
    expect(t.reports).toEqual([]);
  });

  it('maps a failed scan to a message and closes the session unsent', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup({
      get_disk_space: disk,
      start_scan: () => {
        throw new Error('Path does not exist');
      },
    });
    await t.flow.startScanWithPath('/gone');
    expect(t.states).toEqual(['scanning', 'welcome']);
    expect(t.host.setErrorMsg).toHaveBeenLastCalledWith('Path does not exist.');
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

describe('cancelScan', () => {
  it('reports the session as aborted once, clears both trees, and a late reply without a tree keeps the welcome screen', async () => {
    const scan = deferred<unknown>();
    const t = setup({ get_disk_space: disk, start_scan: () => scan.promise, cancel_scan: () => null, clear_scan_state: () => null });
    const running = t.flow.startScanWithPath('/data');
    await vi.waitFor(() => expect(t.invoke).toHaveBeenCalledWith('start_scan', { path: '/data' }));
    await t.flow.cancelScan();
    expect(t.host.clearState).toHaveBeenCalledTimes(1);
    expect(t.invoke).toHaveBeenLastCalledWith('clear_scan_state');
    scan.resolve({ tree: null, blocked_time_ms: 0 });
    await running;
    expect(t.states).toEqual(['scanning', 'welcome', 'welcome']);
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
    expect(t.host.setErrorMsg).not.toHaveBeenCalled();
  });

  it.each<[string, Replies]>([
    ['the home query', { get_home_dir: () => Promise.reject(new Error('Failed to resolve home directory')) }],
    ['the permission check', { get_home_dir: () => '/h', check_directory_read_permission: () => Promise.reject(new Error('x')) }],
    ['the picker', { get_home_dir: () => '/h', check_directory_read_permission: () => false, select_directory: () => Promise.reject(new Error('x')) }],
  ])('a failure of %s inside scanHome shows the home-folder message', async (_label, replies) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup(replies);
    await t.flow.scanHome();
    expect(t.host.setErrorMsg).toHaveBeenCalledWith('Failed to resolve home directory.');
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
    expect(t.host.setErrorMsg).toHaveBeenCalledWith('Failed to open folder picker.');
    expect(t.states).toEqual([]);
  });
});
