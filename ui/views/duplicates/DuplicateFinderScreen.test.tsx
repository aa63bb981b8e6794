import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ModalProvider } from '../../core/modal';
import { createDuplicateFinder, type DuplicateFinderHost } from '../../core/state/duplicateFinder';
import type { DuplicateResultsCache, DuplicateSearchResult } from '../../core/state/duplicateSearch';
import type { DuplicateGroup } from '../../core/types';
import { deferred } from '../../test/fakeBackend';
import { DuplicateFinderScreen } from './DuplicateFinderScreen';

const MB = 1e6;
function group(size: number, ...names: string[]): DuplicateGroup {
  return { size, files: names.map((n) => ({ path: `/d/${n}`, name: n, size, modified: 0 })) };
}

function setup(over: Partial<DuplicateFinderHost> = {}, results: DuplicateSearchResult[] = []) {
  const searches: string[] = [];
  let request: (() => void) | undefined;
  const host: DuplicateFinderHost = {
    initialPath: '/d',
    readCache: () => undefined,
    setCache: vi.fn(),
    sandboxed: () => false,
    search: {
      findDuplicates: vi.fn(async (p: string) => {
        searches.push(p);
        return results.shift() ?? { groups: [], totalMatches: 0 };
      }),
      abandonDuplicateSearch: vi.fn(),
      pickDuplicateFolder: vi.fn(async () => null),
    },
    items: { openItem: vi.fn(async () => {}), revealItems: vi.fn(async () => {}), previewItem: vi.fn(async () => {}), copyPath: vi.fn(async () => {}) },
    trashPaths: vi.fn(async () => {}),
    leave: vi.fn(),
    setCheckedItems: vi.fn(),
    // The app's Delete key and menu reach the registered request.
    registerCleanRequest: (r) => {
      request = r;
      return () => (request = undefined);
    },
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (t) => clearTimeout(t as ReturnType<typeof setTimeout>),
    ...over,
  };
  const show = () =>
    render(
      <ModalProvider>
        <DuplicateFinderScreen finder={createDuplicateFinder(host)} />
      </ModalProvider>,
    );
  const view = show();
  return { host, searches, view, show, request: () => request?.() };
}

const rows = () => screen.getAllByTestId('dup-file').map((r) => [r.dataset.path, r.dataset.selected]);

// A loaded machine renders slowly: generous bounds, since every wait ends as soon as its condition holds.
const wait = { timeout: 10000 };

describe('duplicate finder screen', { timeout: 30000 }, () => {
  it('searches, pre-selects every copy but the original and mirrors the selection', async () => {
    const { host, searches } = setup({}, [{ groups: [group(20 * MB, 'a1', 'a2', 'a3'), group(11 * MB, 'b1', 'b2')], totalMatches: 2 }]);
    expect(screen.getByTestId('dup-loading')).toBeTruthy();
    await screen.findByTestId('dup-list', {}, wait);
    expect(searches).toEqual(['/d']);
    expect(rows()).toEqual([
      ['/d/a1', 'false'],
      ['/d/a2', 'true'],
      ['/d/a3', 'true'],
      ['/d/b1', 'false'],
      ['/d/b2', 'true'],
    ]);
    expect(screen.getAllByTestId('dup-keep-original')).toHaveLength(2);
    expect(screen.getByTestId('dup-selected-count').textContent).toBe('3 files');
    // The app hears of the selection from an effect, which may run after the list is in the page.
    await waitFor(() => {
      const last = vi.mocked(host.setCheckedItems).mock.calls.at(-1)?.[0];
      expect(last?.map((n) => n.path)).toEqual(['/d/a2', '/d/a3', '/d/b2']);
    }, wait);
  });

  it('refuses to move every copy of a group, from the button and from the Delete key', async () => {
    const { host, request } = setup({}, [{ groups: [group(20 * MB, 'a1', 'a2')], totalMatches: 1 }]);
    await screen.findByTestId('dup-list', {}, wait);
    fireEvent.click(screen.getByTestId('dup-group-header')); // selects both, the original too
    expect(rows()).toEqual([
      ['/d/a1', 'true'],
      ['/d/a2', 'true'],
    ]);
    fireEvent.click(screen.getByTestId('dup-move-to-trash'));
    expect(screen.getByTestId('dup-warning').textContent).toMatch(/ALL copies/);
    expect(screen.queryByTestId('modal-duplicates-trash')).toBeNull();
    fireEvent.click(screen.getAllByTestId('dup-file')[0]); // clears the warning
    expect(screen.queryByTestId('dup-warning')).toBeNull();
    fireEvent.click(screen.getAllByTestId('dup-file')[0]);
    act(() => request());
    expect(screen.getByTestId('dup-warning')).toBeTruthy();
    expect(host.trashPaths).not.toHaveBeenCalled();
  });

  it('registers its clean request with the app while shown', async () => {
    let request: (() => void) | undefined;
    const { view } = setup({ registerCleanRequest: (r) => ((request = r), () => (request = undefined)) }, [{ groups: [group(20 * MB, 'a1', 'a2')], totalMatches: 1 }]);
    await screen.findByTestId('dup-list', {}, wait);
    act(() => request?.());
    expect(await screen.findByTestId('modal-duplicates-trash', {}, wait)).toBeTruthy();
    view.unmount();
    expect(request).toBeUndefined();
  });

  it('moves the confirmed copies, searches again and shows the success banner', async () => {
    const { host, searches } = setup({}, [
      { groups: [group(20 * MB, 'a1', 'a2', 'a3')], totalMatches: 1 },
      { groups: [], totalMatches: 0 },
    ]);
    await screen.findByTestId('dup-list', {}, wait);
    fireEvent.click(screen.getByTestId('dup-move-to-trash'));
    fireEvent.click(await screen.findByTestId('dup-confirm', {}, wait));
    await waitFor(() => expect(searches).toHaveLength(2), wait);
    expect(host.trashPaths).toHaveBeenCalledWith(['/d/a2', '/d/a3']);
    await screen.findByTestId('dup-empty', {}, wait);
  });

  it('coming back after a move that left no group searches again instead of showing the moved copies', async () => {
    let stored: DuplicateResultsCache | undefined;
    const { host, searches, view } = setup({}, [
      { groups: [group(20 * MB, 'a1', 'a2')], totalMatches: 1 },
      { groups: [], totalMatches: 0 },
      { groups: [], totalMatches: 0 },
    ]);
    host.readCache = () => stored;
    host.setCache = (c) => (stored = c);
    await screen.findByTestId('dup-list', {}, wait);
    fireEvent.click(screen.getByTestId('dup-move-to-trash'));
    fireEvent.click(await screen.findByTestId('dup-confirm', {}, wait));
    await screen.findByTestId('dup-empty', {}, wait);
    view.unmount();
    render(
      <ModalProvider>
        <DuplicateFinderScreen finder={createDuplicateFinder(host)} />
      </ModalProvider>,
    );
    await screen.findByTestId('dup-empty', {}, wait);
    expect(searches).toEqual(['/d', '/d', '/d']);
    expect(screen.queryByTestId('dup-file')).toBeNull();
  });

  it('a failed move keeps groups and selection and says so', async () => {
    const { host } = setup({ trashPaths: vi.fn(async () => Promise.reject(new Error('denied'))) }, [{ groups: [group(20 * MB, 'a1', 'a2')], totalMatches: 1 }]);
    await screen.findByTestId('dup-list', {}, wait);
    fireEvent.click(screen.getByTestId('dup-move-to-trash'));
    fireEvent.click(await screen.findByTestId('dup-confirm', {}, wait));
    await screen.findByTestId('dup-warning', {}, wait);
    expect(screen.getByTestId('dup-warning').textContent).toBe('Failed to delete duplicate files.');
    expect(host.trashPaths).toHaveBeenCalledTimes(1);
    expect(rows()).toEqual([
      ['/d/a1', 'false'],
      ['/d/a2', 'true'],
    ]);
  });

  it('hides groups under the step, says how many files it hides, and shows them all again', async () => {
    localStorage.setItem('kelvara-dup-min-size-idx', '5'); // 100 MB
    setup({}, [{ groups: [group(20 * MB, 'a1', 'a2')], totalMatches: 1 }]);
    await screen.findByTestId('dup-empty', {}, wait);
    expect(screen.getByTestId('dup-empty').textContent).toContain('No duplicates found above 100 MB. 2 files are filtered out.');
    fireEvent.click(screen.getByTestId('dup-clear-filter'));
    expect(localStorage.getItem('kelvara-dup-min-size-idx')).toBe('0');
    expect(screen.getByTestId('dup-list')).toBeTruthy();
    localStorage.clear();
  });

  it('restores the cached result of the same folder without searching', async () => {
    const cache: DuplicateResultsCache = { path: '/d', groups: [group(20 * MB, 'a1', 'a2')], totalMatches: 1, selectedPaths: ['/d/a1'] };
    const { searches } = setup({ readCache: () => cache });
    await screen.findByTestId('dup-list', {}, wait);
    expect(searches).toEqual([]);
    expect(rows()).toEqual([
      ['/d/a1', 'true'],
      ['/d/a2', 'false'],
    ]);
  });

  it('leaving during a search gives it up and drops its late answer', async () => {
    const late = deferred<DuplicateSearchResult | undefined>();
    const { host, view } = setup({});
    vi.mocked(host.search.findDuplicates).mockImplementation(() => late.promise);
    fireEvent.click(screen.getByTestId('dup-rescan'));
    view.unmount();
    expect(host.search.abandonDuplicateSearch).toHaveBeenCalled();
    await act(async () => late.resolve(undefined));
    expect(vi.mocked(host.setCheckedItems).mock.calls.at(-1)?.[0]).toEqual([]);
  });
});
