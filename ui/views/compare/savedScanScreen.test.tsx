import { act, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useModals } from '../../core/modal';
import type { CompareSummary, SavedScanInfo } from '../../core/types';
import { installBackend, scanTree, type Handlers } from '../../test/fakeBackend';
import { App } from '../App';

let modals: ReturnType<typeof useModals>;
function Probe() {
  modals = useModals();
  return null;
}

const SAVED: SavedScanInfo = { file: '/backups/ada.json.zst', root: '/home/ada', taken_at: Date.UTC(2026, 2, 5, 12) };
const SUMMARY: CompareSummary = { old: { file: '/k/1.json.zst', root: '/home/ada', taken_at: Date.UTC(2026, 1, 1) }, new: SAVED, old_total: 2_000_000, new_total: 3_000_000, total_delta: 1_000_000 };

function start(handlers: Handlers = {}) {
  const backend = installBackend({
    select_scan_file: () => SAVED.file,
    open_scan: () => ({ tree: scanTree('/home/ada'), blocked_time_ms: 0, saved: SAVED }),
    get_scan_history: () => [{ file: '/k/1.json.zst', root: '/home/ada', taken_at: SUMMARY.old.taken_at, total: 2_000_000 }],
    paths_exist: ({ paths }) => (paths as string[]).map((p) => !p.endsWith('a.pdf')),
    compare_scan: () => SUMMARY,
    get_compare_children: () => [],
    get_compare_entry: () => null,
    clear_scan_history: () => null,
    ...handlers,
  });
  render(
    <App>
      <Probe />
    </App>,
  );
  return backend;
}

async function openFromMenu(backend: ReturnType<typeof installBackend>) {
  await waitFor(() => {
    if (!screen.queryByTestId('saved-scan-mark')) backend.emit('menu-open-scan', null);
    expect(screen.getByTestId('saved-scan-mark')).toBeTruthy();
  });
}

// The whole app loads its views as separate chunks: on a loaded machine that takes longer than the default wait.
configure({ asyncUtilTimeout: 10000 });

afterEach(() => localStorage.clear());

describe('a saved scan on screen', { timeout: 60000 }, () => {
  it('is marked with its date; an item not on this computer cannot be moved to the Trash, and says why', async () => {
    localStorage.setItem('kelvara-view-mode', 'list');
    const backend = start();
    await openFromMenu(backend);
    expect(screen.getByTestId('saved-scan-mark').textContent).toMatch(/^Saved scan · .*2026/);
    const row = await screen.findByText('a.pdf');
    fireEvent.click(row);
    expect((await screen.findByTestId('sidebar-not-here')).textContent).toBe('This item is not on this computer.');
    expect((screen.getByTestId('sidebar-action') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('docs'));
    await waitFor(() => expect((screen.getByTestId('sidebar-action') as HTMLButtonElement).disabled).toBe(false));
    expect(screen.queryByTestId('sidebar-not-here')).toBeNull();
  });

  it('compares with the previous kept scan from the header, shows the total change, and stops', async () => {
    const backend = start();
    await openFromMenu(backend);
    fireEvent.click(await screen.findByTestId('compare-previous'));
    const total = await screen.findByTestId('compare-total');
    expect(within(total).getByTestId('change').textContent).toBe('+1\u00a0MB');
    expect(backend.callsOf('compare_scan')).toEqual([{ old: null }]);
    fireEvent.click(screen.getByTestId('stop-comparing'));
    expect(screen.queryByTestId('compare-total')).toBeNull();
    expect(screen.getByTestId('compare-previous')).toBeTruthy();
  });
});

describe('the scan history settings', { timeout: 60000 }, () => {
  it('stores the keep switch, and clears only after the confirmation', async () => {
    const backend = start();
    act(() => modals.open('settings'));
    fireEvent.click(screen.getByTestId('settings-tab-scanning'));
    fireEvent.click(screen.getByTestId('settings-keep-history'));
    expect(localStorage.getItem('settings.keepHistory')).toBe('false');
    fireEvent.click(screen.getByTestId('settings-clear-history'));
    fireEvent.click(screen.getByTestId('settings-clear-cancel'));
    fireEvent.click(screen.getByTestId('settings-clear-history'));
    expect(backend.callsOf('clear_scan_history')).toEqual([]);
    fireEvent.click(screen.getByTestId('settings-clear-confirm-button'));
    await screen.findByTestId('settings-history-cleared');
    expect(backend.callsOf('clear_scan_history')).toHaveLength(1);
  });
});
