import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../../test/fakeBackend';
import type { DuplicateGroup } from '../types';
import { COMPARING_AFTER_MS, createDuplicateFinder, SUCCESS_MS, type DuplicateFinderHost } from './duplicateFinder';
import type { DuplicateResultsCache, DuplicateSearchResult } from './duplicateSearch';

const MB = 1e6;
function group(size: number, ...names: string[]): DuplicateGroup {
  return { size, files: names.map((n) => ({ path: `/d/${n}`, name: n, size, modified: 0 })) };
}

/** A host with a fake clock: timers run only when `tick` says so. */
function setup(over: Partial<DuplicateFinderHost> = {}, results: (DuplicateSearchResult | undefined)[] = []) {
  const searches: string[] = [];
  const timers = new Map<number, { run: () => void; at: number }>();
  let now = 0;
  let nextTimer = 0;
  let cache: DuplicateResultsCache | undefined;
  let request: (() => void) | undefined;
  const host: DuplicateFinderHost = {
    initialPath: '/d',
    readCache: () => cache,
    setCache: vi.fn((c) => void (cache = c)),
    sandboxed: () => false,
    search: {
      findDuplicates: vi.fn(async (p: string) => {
        searches.push(p);
        return results.length ? results.shift() : { groups: [], totalMatches: 0 };
      }),
      abandonDuplicateSearch: vi.fn(),
      pickDuplicateFolder: vi.fn(async () => null),
    },
    items: { openItem: vi.fn(async () => {}), revealItems: vi.fn(async () => {}), previewItem: vi.fn(async () => {}), copyPath: vi.fn(async () => {}) },
    trashPaths: vi.fn(async () => {}),
    leave: vi.fn(),
    setCheckedItems: vi.fn(),
    registerCleanRequest: (r) => {
      request = r;
      return () => (request = undefined);
    },
    setTimer: (run, ms) => {
      timers.set(++nextTimer, { run, at: now + ms });
      return nextTimer;
    },
    clearTimer: (t) => void timers.delete(t as number),
    ...over,
  };
  const finder = createDuplicateFinder(host);
  const tick = (ms: number) => {
    now += ms;
    for (const [id, t] of [...timers]) {
      if (t.at <= now) {
        timers.delete(id);
        t.run();
      }
    }
  };
  const settle = () => vi.waitFor(() => expect(finder.store.get().loading).toBe(false));
  return {
    host,
    finder,
    searches,
    tick,
    settle,
    state: () => finder.store.get(),
    selected: () => [...finder.store.get().selected].sort(),
    lastChecked: () =>
      vi
        .mocked(host.setCheckedItems)
        .mock.calls.at(-1)?.[0]
        .map((n) => n.path),
    setCache: (c: DuplicateResultsCache | undefined) => void (cache = c),
    cache: () => cache,
    request: () => request?.(),
    pendingTimers: () => timers.size,
  };
}

afterEach(() => localStorage.clear());

describe('duplicate finder flow', () => {
  it('searches, pre-selects every copy but the original, mirrors the selection and keeps the result', async () => {
    const t = setup({}, [{ groups: [group(20 * MB, 'a1', 'a2', 'a3'), group(11 * MB, 'b1', 'b2')], totalMatches: 2 }]);
    t.finder.start();
    expect(t.state().loading).toBe(true);
    await t.settle();
    expect(t.searches).toEqual(['/d']);
    expect(t.selected()).toEqual(['/d/a2', '/d/a3', '/d/b2']);
    expect(t.lastChecked()).toEqual(['/d/a2', '/d/a3', '/d/b2']);
    expect(t.cache()).toMatchObject({ path: '/d', totalMatches: 2, selectedPaths: ['/d/a2', '/d/a3', '/d/b2'] });
    expect(t.pendingTimers()).toBe(0);
  });

  it('says it compares contents once a search runs long, and stops saying so when it ends', async () => {
    const answer = deferred<DuplicateSearchResult>();
    const t = setup();
    vi.mocked(t.host.search.findDuplicates).mockReturnValueOnce(answer.promise);
    t.finder.start();
    t.tick(COMPARING_AFTER_MS - 1);
    expect(t.state().comparing).toBe(false);
    t.tick(1);
    expect(t.state().comparing).toBe(true);
    answer.resolve({ groups: [], totalMatches: 0 });
    await t.settle();
    expect(t.pendingTimers()).toBe(0);
  });

  it('never selects a file the sandbox keeps, and never the original', async () => {
    const kept = group(20 * MB, 'a1', 'a2', 'a3');
    kept.files[1].path = '/Volumes/X/a2';
    const t = setup({ sandboxed: () => true }, [{ groups: [kept], totalMatches: 1 }]);
    t.finder.start();
    await t.settle();
    expect(t.selected()).toEqual(['/d/a3']);
    t.finder.actions.toggleFile('/Volumes/X/a2');
    t.finder.actions.toggleGroup(kept);
    expect(t.selected()).toEqual(['/d/a1', '/d/a3']);
    expect(t.finder.actions.isProtected('/Volumes/X/a2')).toBe(true);
  });

  it('refuses to move every copy of a group, from the button and from the Delete key, until a toggle clears it', async () => {
    const g = group(20 * MB, 'a1', 'a2');
    const t = setup({}, [{ groups: [g], totalMatches: 1 }]);
    t.finder.start();
    await t.settle();
    t.finder.actions.toggleGroup(g);
    expect(t.selected()).toEqual(['/d/a1', '/d/a2']);
    t.finder.actions.requestClean();
    expect(t.state()).toMatchObject({ warning: 'warning_all_copies_selected', showConfirm: false });
    t.finder.actions.toggleFile('/d/a1');
    expect(t.state().warning).toBeUndefined();
    t.finder.actions.toggleFile('/d/a1');
    t.request();
    expect(t.state()).toMatchObject({ warning: 'warning_all_copies_selected', showConfirm: false });
    expect(t.host.trashPaths).not.toHaveBeenCalled();
  });

  it('moves the confirmed copies, searches again, and shows the success banner for its time', async () => {
    const t = setup({}, [
      { groups: [group(20 * MB, 'a1', 'a2', 'a3')], totalMatches: 1 },
      { groups: [], totalMatches: 0 },
    ]);
    t.finder.start();
    await t.settle();
    t.request();
    expect(t.state().showConfirm).toBe(true);
    await t.finder.actions.confirm();
    expect(t.host.trashPaths).toHaveBeenCalledWith(['/d/a2', '/d/a3']);
    expect(t.searches).toEqual(['/d', '/d']);
    expect(t.state()).toMatchObject({ showConfirm: false, success: 'duplicates_reclaimed_msg', groups: [] });
    expect(t.selected()).toEqual([]);
    // The empty answer is not kept, and the earlier one for this folder is forgotten.
    expect(t.cache()).toBeUndefined();
    t.tick(SUCCESS_MS - 1);
    expect(t.state().success).toBe('duplicates_reclaimed_msg');
    t.tick(1);
    expect(t.state().success).toBeUndefined();
  });

  it('moves one file from the row menu without the success banner, but never the last copy', async () => {
    const g = group(20 * MB, 'a1', 'a2');
    const t = setup({}, [
      { groups: [g], totalMatches: 1 },
      { groups: [g], totalMatches: 1 },
    ]);
    t.finder.start();
    await t.settle();
    const { subject, effects } = t.finder.actions.menuActions({ x: 0, y: 0, file: g.files[0], size: g.size });
    expect(subject.items.map((n) => n.path)).toEqual(['/d/a1']);
    effects.trash(subject.items.slice());
    expect(t.state().singleFile?.path).toBe('/d/a1');
    await t.finder.actions.confirm();
    expect(t.host.trashPaths).toHaveBeenCalledWith(['/d/a1']);
    expect(t.state().success).toBeUndefined();

    // With one copy left in the group, the row's move is refused.
    t.finder.store.update({ groups: [{ size: g.size, files: [g.files[1]] }] });
    t.finder.actions.requestSingle(g.files[1]);
    await t.finder.actions.confirm();
    expect(t.state().warning).toBe('warning_all_copies_selected');
    expect(t.host.trashPaths).toHaveBeenCalledTimes(1);
  });

  it('a failed move keeps the groups and the selection and says so', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup({ trashPaths: vi.fn(async () => Promise.reject(new Error('denied'))) }, [{ groups: [group(20 * MB, 'a1', 'a2')], totalMatches: 1 }]);
    t.finder.start();
    await t.settle();
    t.finder.actions.requestClean();
    await t.finder.actions.confirm();
    expect(t.state()).toMatchObject({ warning: 'err_deleting_items', success: undefined });
    expect(t.selected()).toEqual(['/d/a2']);
    expect(t.searches).toEqual(['/d']);
    expect(error).toHaveBeenCalledWith('Failed to move duplicate files to Trash:', expect.any(Error));
  });

  it('restores the kept result of the same folder without searching; another folder searches', async () => {
    const t = setup({}, [{ groups: [group(20 * MB, 'x1', 'x2')], totalMatches: 1 }]);
    t.setCache({ path: '/d', groups: [group(20 * MB, 'a1', 'a2')], totalMatches: 1, selectedPaths: ['/d/a1'] });
    t.finder.start();
    expect(t.state().loading).toBe(false);
    expect(t.searches).toEqual([]);
    expect(t.selected()).toEqual(['/d/a1']);
    vi.mocked(t.host.search.pickDuplicateFolder).mockResolvedValueOnce('/e');
    await t.finder.actions.selectFolder();
    await t.settle();
    expect(t.searches).toEqual(['/e']);
    expect(t.state().path).toBe('/e');
  });

  it('the size step hides smaller groups from the selection the app sees, and is stored', async () => {
    const t = setup({}, [{ groups: [group(20 * MB, 'a1', 'a2'), group(200 * MB, 'b1', 'b2')], totalMatches: 2 }]);
    t.finder.start();
    await t.settle();
    t.finder.actions.setStep(5); // 100 MB
    expect(t.lastChecked()).toEqual(['/d/b2']);
    expect(localStorage.getItem('kelvara-dup-min-size-idx')).toBe('5');
    t.finder.actions.unselectAll();
    expect(t.selected()).toEqual(['/d/a2']);
  });

  it('leaving gives up a running search, drops its late answer, clears the app selection and the registration', async () => {
    const late = deferred<DuplicateSearchResult | undefined>();
    const t = setup();
    vi.mocked(t.host.search.findDuplicates).mockReturnValueOnce(late.promise);
    const stop = t.finder.start();
    stop();
    expect(t.host.search.abandonDuplicateSearch).toHaveBeenCalled();
    late.resolve({ groups: [group(20 * MB, 'a1', 'a2')], totalMatches: 1 });
    await late.promise;
    await Promise.resolve();
    expect(t.state().groups).toEqual([]);
    expect(t.lastChecked()).toEqual([]);
    t.request();
    expect(t.state().showConfirm).toBe(false);
  });
});
