import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { getLanguage, setLanguage, translate } from '../i18n';
import { deferred, installBackend, scanTree, type Handlers } from '../test/fakeBackend';
import { loadStartupLanguage } from '../core/state/appCore';
import { useAppActions, useAppCore, useAppSelector, useAppState, type AppCore, type AppState } from '../core/AppState';
import { useModals } from '../core/modal';
import { installCrashReporter } from '../core/reporting';
import type { ScanResponse } from '../core/types';
import { App } from './App';

let state: AppState;
let core: AppCore;
let modals: ReturnType<typeof useModals>;
function Probe() {
  state = useAppState();
  core = useAppCore();
  modals = useModals();
  return null;
}

function start(handlers: Handlers = {}) {
  const backend = installBackend(handlers);
  render(
    <App>
      <Probe />
    </App>,
  );
  return backend;
}

afterEach(() => setLanguage('en'));

const progress = (over: object) => ({ current_path: '/home/ada/x', files_scanned: 0, bytes_scanned: 0, top_level_total: 0, top_level_done: 0, ...over });

describe('welcome screen', () => {
  it('offers four buttons while the sandbox answer is unknown, and reads the disk', async () => {
    start({ check_app_sandboxed: () => new Promise(() => {}) });
    expect(screen.getByTestId('welcome-screen')).toBeTruthy();
    expect(screen.getAllByRole('button', { name: /Scan Home Directory|Select a Folder & Scan|Scan Whole Hard Drive|Duplicate Finder/ })).toHaveLength(4);
    expect(screen.getByTestId('disk-free').textContent).toBe('Loading...');
    expect(screen.getByTestId('disk-stats').textContent).toBe('Loading storage info...');
    await waitFor(() => expect(screen.getByTestId('disk-free').textContent).toBe('40% free'));
    expect(screen.getByTestId('disk-stats').textContent).toBe('300\u00a0GB used500\u00a0GB total');
    expect(screen.getByTestId('disk-used-bar').style.width).toBe('60%');
    expect(screen.queryByTestId('app-header')).toBeNull();
    expect(screen.queryByTestId('app-footer')).toBeNull();
  });

  it('offers only folder and duplicate buttons in the sandbox', async () => {
    start({ check_app_sandboxed: () => true });
    await waitFor(() => expect(screen.queryByTestId('scan-home')).toBeNull());
    expect(screen.queryByTestId('scan-disk')).toBeNull();
    expect(screen.getByTestId('select-folder')).toBeTruthy();
    expect(screen.getByTestId('duplicate-finder').title).toBe('Find and delete duplicate files.');
  });

  it('shows a disk of size 0 as 0 % free with a full bar', async () => {
    start({ get_disk_space: () => ({ total: 0, available: 0 }) });
    await waitFor(() => expect(screen.getByTestId('disk-free').textContent).toBe('0% free'));
    expect(screen.getByTestId('disk-used-bar').style.width).toBe('100%');
  });

  it('opens the settings dialog from its button', async () => {
    start();
    fireEvent.click(screen.getByTestId('open-settings'));
    expect(screen.getByTestId('modal-settings')).toBeTruthy();
    fireEvent.click(screen.getByTestId('settings-close'));
    expect(screen.queryByTestId('modal-settings')).toBeNull();
  });
});

describe('start-up failures', () => {
  it.each([
    ['check_app_sandboxed', 'Scan Whole Hard Drive'],
    ['get_home_dir', 'Loading storage info...'],
    ['get_disk_space', 'Loading storage info...'],
  ])('a failing %s is logged and reported, and the welcome screen still works', async (cmd, visible) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const captured: unknown[] = [];
    installCrashReporter({ captureException: (e) => captured.push(e), setTag: () => {} });
    try {
      start({ [cmd]: () => Promise.reject(new Error(`${cmd} broke`)) });
      await waitFor(() => expect(captured.map((e) => (e as Error).message)).toContain(`${cmd} broke`));
      expect(errors.mock.calls.some(([first]) => String(first).startsWith('Failed to'))).toBe(true);
      expect(screen.getByText(visible)).toBeTruthy();
    } finally {
      installCrashReporter(undefined);
    }
  });
});

describe('scan flow', () => {
  it('scans the readable home folder: scanning screen with live counters, then results', async () => {
    const scan = deferred<ScanResponse>();
    const backend = start({ start_scan: () => scan.promise });
    fireEvent.click(screen.getByTestId('scan-home'));
    await screen.findByTestId('scanning-screen');
    expect(screen.getByTestId('scan-target').textContent).toBe('/home/ada');
    expect(screen.getByTestId('scan-target').title).toBe('/home/ada');
    expect(screen.getByTestId('app-header')).toBeTruthy();
    expect(screen.queryByTestId('cloud-warning')).toBeNull();
    expect(screen.getByTestId('top-level-count').textContent).toBe('0 / 0');
    expect(screen.getByTestId('scan-progress').getAttribute('aria-valuenow')).toBe('0');

    await waitFor(() => expect(backend.callsOf('start_scan')).toEqual([{ path: '/home/ada' }]));
    backend.emit('scan-progress', progress({ files_scanned: 12345, bytes_scanned: 1536000, top_level_total: 3, top_level_done: 2 }));
    await waitFor(() => expect(screen.getByTestId('files-found').textContent).toBe('12,345'));
    expect(screen.getByTestId('space-computed').textContent).toBe('1.54\u00a0MB');
    expect(screen.getByTestId('top-level-count').textContent).toBe('2 / 3');
    expect(screen.getByRole('progressbar', { name: 'Scanning Disk Space...' }).getAttribute('aria-valuenow')).toBe('67');

    await act(async () => scan.resolve({ tree: scanTree('/home/ada'), blocked_time_ms: 0 }));
    // The results screen's chunk loads on first use: slow on a loaded machine.
    await screen.findByTestId('results-screen', undefined, { timeout: 10000 });
    expect(within(screen.getByTestId('scan-summary')).getByText('/home/ada')).toBeTruthy();
    expect(screen.getByTestId('disk-free-bytes').textContent).toBe('200\u00a0GB free (40% free) of 500\u00a0GB');
    expect(state.checkedItems.map((n) => n.path)).toEqual(['/home/ada']);
    expect(state.navigationPath.map((n) => n.path)).toEqual(['/home/ada']);
    // The root's folders are prefetched.
    await waitFor(() => expect(backend.callsOf('get_directory_children')).toEqual([{ path: '/home/ada/docs' }]));
    await waitFor(() => expect(core.actions.childrenOf(state.scanResult!.children![0])).toEqual([]));
    // The loader tells the views on the next animation frame, which may come after the children are in.
    await waitFor(() => expect(state.loadTrigger).toBe(1));
  });

  it('warns about a cloud-synced target', async () => {
    const backend = start({ get_home_dir: () => '/home/ada/Dropbox', start_scan: () => new Promise(() => {}) });
    fireEvent.click(screen.getByTestId('scan-home'));
    expect((await screen.findByTestId('cloud-warning')).textContent).toBe('Scanning a cloud-hosted location (Dropbox) may take longer because files are stored in the cloud.');
    await waitFor(() => expect(backend.callsOf('start_scan')).toHaveLength(1));
  });

  it('opens the picker at the unreadable home folder; cancelling it changes nothing', async () => {
    const backend = start({ check_directory_read_permission: () => false, select_directory: () => null, start_scan: vi.fn() });
    fireEvent.click(screen.getByTestId('scan-home'));
    await waitFor(() => expect(backend.callsOf('select_directory')).toEqual([{ defaultPath: '/home/ada' }]));
    await act(async () => {});
    expect(screen.getByTestId('welcome-screen')).toBeTruthy();
    expect(screen.queryByTestId('welcome-error')).toBeNull();
    expect(backend.callsOf('start_scan')).toEqual([]);
  });

  it('scans the folder picked for an unreadable home folder', async () => {
    const backend = start({ check_directory_read_permission: () => false, select_directory: () => '/srv/share', start_scan: () => new Promise(() => {}) });
    fireEvent.click(screen.getByTestId('scan-home'));
    await waitFor(() => expect(backend.callsOf('start_scan')).toEqual([{ path: '/srv/share' }]));
    expect(screen.getByTestId('scan-target').textContent).toBe('/srv/share');
  });

  it.each([
    ['path_not_found', 'Path does not exist', 'Path does not exist.'],
    ['unreadable', 'Failed to read root directory: Permission denied', 'Failed to read root directory: Permission denied'],
  ])('shows the scan error %s %j on the welcome screen as %j', async (code, text, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    start({ select_directory: () => '/x', start_scan: () => Promise.reject(Object.assign(new Error(text), { code })) });
    fireEvent.click(screen.getByTestId('select-folder'));
    expect((await screen.findByTestId('welcome-error')).textContent).toBe(message);
  });

  it('cancels a running scan: back to welcome, both trees cleared, a late reply changes nothing', async () => {
    const scan = deferred<ScanResponse>();
    const backend = start({ start_scan: () => scan.promise });
    fireEvent.click(screen.getByTestId('scan-home'));
    await waitFor(() => expect(backend.callsOf('start_scan')).toHaveLength(1));
    fireEvent.click(screen.getByTestId('cancel-scan'));
    await screen.findByTestId('welcome-screen');
    await waitFor(() => expect(backend.callsOf('clear_scan_state')).toHaveLength(1));
    const order = backend.calls.map((c) => c.cmd).filter((c) => c === 'cancel_scan' || c === 'clear_scan_state');
    expect(order).toEqual(['cancel_scan', 'clear_scan_state']);
    expect(state.scanPath).toBe('');

    await act(async () => scan.resolve({ tree: null, blocked_time_ms: 0 }));
    expect(screen.getByTestId('welcome-screen')).toBeTruthy();
    expect(state.session.activeSessionRef.current).toBe(false);
    expect(screen.queryByTestId('welcome-error')).toBeNull();
  });

  it('after a failed rescan, a click beside the card returns to the previous results with an empty selection', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let reply: () => Promise<ScanResponse> = async () => ({ tree: scanTree('/data'), blocked_time_ms: 0 });
    start({ select_directory: () => '/data', start_scan: () => reply() });
    fireEvent.click(screen.getByTestId('select-folder'));
    await screen.findByTestId('results-screen');

    reply = () => Promise.reject(Object.assign(new Error('Path does not exist'), { code: 'path_not_found' }));
    fireEvent.click(screen.getByTestId('rescan'));
    expect((await screen.findByTestId('welcome-error')).textContent).toBe('Path does not exist.');

    // A click inside the card stays on the welcome screen.
    fireEvent.click(screen.getByTestId('disk-widget'));
    expect(screen.getByTestId('welcome-screen')).toBeTruthy();
    fireEvent.click(screen.getByTestId('welcome-screen'));
    await screen.findByTestId('results-screen');
    expect(state.scanResult?.path).toBe('/data');
    expect(state.checkedItems).toEqual([]);
  });

  it('New Scan keeps the tree, and a click beside the card returns to the results', async () => {
    start({ select_directory: () => '/data', start_scan: async () => ({ tree: scanTree('/data'), blocked_time_ms: 0 }) });
    fireEvent.click(screen.getByTestId('select-folder'));
    await screen.findByTestId('results-screen');
    fireEvent.click(screen.getByTestId('new-scan'));
    await screen.findByTestId('welcome-screen');
    expect(screen.queryByTestId('app-header')).toBeNull();
    fireEvent.click(screen.getByTestId('welcome-screen'));
    await screen.findByTestId('results-screen');
    expect(state.checkedItems.map((n) => n.path)).toEqual(['/data']);
  });

  it('a progress event re-renders what shows progress and nothing that reads other state', async () => {
    let renders = 0;
    function ResultsConsumer() {
      renders += 1;
      useAppSelector((s) => s.checkedItems);
      useAppActions();
      return null;
    }
    const backend = installBackend({ start_scan: () => new Promise(() => {}) });
    render(
      <App>
        <ResultsConsumer />
      </App>,
    );
    fireEvent.click(screen.getByTestId('scan-home'));
    await waitFor(() => expect(backend.callsOf('start_scan')).toHaveLength(1));
    const before = renders;
    for (let i = 1; i <= 5; i++) backend.emit('scan-progress', progress({ files_scanned: i }));
    await waitFor(() => expect(screen.getByTestId('files-found').textContent).toBe('5'));
    expect(renders).toBe(before);
  });

  it('shows a scan error in the language chosen after it happened', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    start({ select_directory: () => '/x', start_scan: () => Promise.reject(Object.assign(new Error('Path does not exist'), { code: 'path_not_found' })) });
    fireEvent.click(screen.getByTestId('select-folder'));
    expect((await screen.findByTestId('welcome-error')).textContent).toBe('Path does not exist.');
    await act(async () => state.handle.changeLanguage('de'));
    const german = screen.getByTestId('welcome-error').textContent;
    setLanguage('de');
    expect(german).toBe(translate('err_path_not_exist'));
    expect(german).not.toBe('Path does not exist.');
  });

  it('ignores a click beside the card when there are no previous results', () => {
    start();
    fireEvent.click(screen.getByTestId('welcome-screen'));
    expect(screen.getByTestId('welcome-screen')).toBeTruthy();
  });
});

describe('dialogs', () => {
  it('the sandbox dialog leads to the folder picker; Escape and the overlay close it, the card does not', async () => {
    const backend = start({ check_app_sandboxed: () => true, select_directory: () => null });
    await waitFor(() => expect(state.isSandboxed).toBe(true));
    await act(async () => state.handle.scanWholeDisk());
    const dialog = screen.getByTestId('modal-sandbox');
    expect(within(dialog).getByText('Flatpak Sandbox')).toBeTruthy();

    fireEvent.click(within(dialog).getByRole('dialog'));
    expect(screen.getByTestId('modal-sandbox')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByTestId('modal-sandbox')).toBeNull();

    act(() => modals.open('sandbox'));
    fireEvent.click(screen.getByTestId('modal-sandbox'));
    expect(screen.queryByTestId('modal-sandbox')).toBeNull();

    act(() => modals.open('sandbox'));
    fireEvent.click(screen.getByTestId('sandbox-select-folder'));
    expect(screen.queryByTestId('modal-sandbox')).toBeNull();
    await waitFor(() => expect(backend.callsOf('select_directory')).toEqual([{ defaultPath: null }]));
  });

  it('stacks a dialog opened later above an earlier one, and Escape closes every open dialog', () => {
    start();
    act(() => modals.open('settings'));
    act(() => modals.open('sandbox'));
    const z = (id: string) => Number(screen.getByTestId(`modal-${id}`).style.zIndex);
    expect(z('sandbox')).toBeGreaterThan(z('settings'));
    act(() => modals.open('settings'));
    expect(z('settings')).toBeGreaterThan(z('sandbox'));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByTestId('modal-settings')).toBeNull();
    expect(screen.queryByTestId('modal-sandbox')).toBeNull();
  });
});

describe('language', () => {
  it('starts in the stored language and changes every text at once, keeping the screen', async () => {
    localStorage.setItem('kelvara-language', 'fr');
    // As the entry point does: the start-up language's texts load before the first screen.
    await loadStartupLanguage();
    start();
    expect(getLanguage()).toBe('fr');
    const frenchHome = screen.getByTestId('scan-home').textContent;
    expect(frenchHome).not.toBe('Scan Home Directory');
    await act(async () => state.handle.changeLanguage('de'));
    expect(screen.getByTestId('scan-home').textContent).not.toBe(frenchHome);
    expect(localStorage.getItem('kelvara-language')).toBe('de');
    await act(async () => state.handle.changeLanguage('en'));
    expect(screen.getByTestId('scan-home').textContent).toBe('Scan Home Directory');
  });

  it('keeps an unknown stored code stored while the UI stays in the detected language', () => {
    setLanguage('en');
    localStorage.setItem('kelvara-language', 'xx');
    start();
    expect(getLanguage()).toBe('en');
    expect(state.activeLanguage).toBe('xx');
    expect(localStorage.getItem('kelvara-language')).toBe('xx');
    expect(screen.getByTestId('scan-home').textContent).toBe('Scan Home Directory');
  });
});

describe('persisted view mode', () => {
  it.each([
    ['treemap', 'treemap'],
    ['sunburst', 'sunburst'],
    ['grid', 'column'],
    [null, 'column'],
  ])('stored %s starts as %s, and a change is stored', (stored, expected) => {
    if (stored) localStorage.setItem('kelvara-view-mode', stored);
    start();
    expect(state.viewMode).toBe(expected);
    act(() => state.setViewMode('list'));
    expect(state.viewMode).toBe('list');
    expect(localStorage.getItem('kelvara-view-mode')).toBe('list');
  });
});
