import { describe, expect, it, vi } from 'vitest';
import { deferred, fileNode } from '../../test/fakeBackend';
import type { invokeCommand } from '../bridge';
import type { CommandName } from '../commands';
import type { CompareEntry, CompareSummary } from '../types';
import { changeOf, formatDelta, mergeChildren, parentPath, startCompare, withFolderEntries, withSingleEntry, type CompareState } from './compare';
import { createCompareFlow } from './compareFlow';

const entry = (name: string, status: CompareEntry['status'], old_size: number, new_size: number): CompareEntry => ({
  name,
  path: `/r/${name}`,
  is_dir: false,
  old_size,
  new_size,
  delta: new_size - old_size,
  status,
});
const node = (name: string, size: number) => fileNode({ name, path: `/r/${name}`, size });
const summary: CompareSummary = {
  old: { file: '/k/old.json.zst', root: '/r', taken_at: 1000 },
  new: { file: '/k/new.json.zst', root: '/r', taken_at: 2000 },
  old_total: 10,
  new_total: 15,
  total_delta: 5,
};

describe('a folder while comparing', () => {
  // Back-end order (by size): big, grew, same; gone was removed, it is not in the tree.
  const children = [node('big', 900), node('grew', 300), node('same', 100)];
  const entries = [entry('grew', 'grown', 100, 300), entry('big', 'shrunk', 1000, 900), entry('gone', 'removed', 50, 0), entry('old', 'removed', 70, 0)];

  it('keeps the size order and lists the removed items after it, largest loss first, greyed and empty', () => {
    const merged = mergeChildren(children, entries, 'size');
    expect(merged.map((n) => n.name)).toEqual(['big', 'grew', 'same', 'old', 'gone']);
    expect(merged.slice(3).every((n) => n._removed && n.size === 0 && n.children?.length === 0)).toBe(true);
    expect(merged.slice(0, 3)).toEqual(children);
  });

  it('by growth puts the largest increase first, unchanged in the middle in size order, removals last', () => {
    const withTie = [...children, node('same2', 50)];
    expect(mergeChildren(withTie, entries, 'growth').map((n) => n.name)).toEqual(['grew', 'same', 'same2', 'gone', 'old', 'big']);
  });

  it('lists a removed entry only once even when the tree still carries its path', () => {
    expect(mergeChildren([node('gone', 0)], [entry('gone', 'removed', 50, 0)], 'size')).toHaveLength(1);
  });

  it('shows the children alone while the changes are not fetched', () => {
    expect(mergeChildren(children, undefined, 'growth').map((n) => n.name)).toEqual(['big', 'grew', 'same']);
  });
});

describe("an item's change", () => {
  it.each([
    ['/r/a', '/r'],
    ['/a', '/'],
    ['/', undefined],
    ['/r/a/', '/r'],
  ])('the folder of %s is %s', (path, parent) => expect(parentPath(path)).toBe(parent));

  it('is its entry, null when its folder is known and it is absent, undefined while unknown', () => {
    let state: CompareState = startCompare(summary);
    expect(changeOf(state, '/r/grew')).toBeUndefined();
    state = withFolderEntries(state, '/r', [entry('grew', 'grown', 1, 2)]);
    expect(changeOf(state, '/r/grew')?.delta).toBe(1);
    expect(changeOf(state, '/r/same')).toBeNull();
    expect(changeOf(state, '/r/sub/x')).toBeUndefined();
    state = withSingleEntry(state, '/r/sub/x', null);
    expect(changeOf(state, '/r/sub/x')).toBeNull();
  });
});

describe('the signed change', () => {
  const size = (b: number) => `${b} B`;
  it.each([
    [1500, '+1500 B'],
    [-300, '\u2212300 B'],
    [0, '0 B'],
    [Number.NaN, '0 B'],
  ])('%d reads %s', (bytes, text) => expect(formatDelta(bytes, size)).toBe(text));
});

function flowSetup(replies: Partial<Record<CommandName, (args: Record<string, unknown>) => unknown>>) {
  let state: CompareState | undefined;
  const errors: unknown[] = [];
  const invoke = vi.fn(async (cmd: CommandName, args?: Record<string, unknown>) => {
    const reply = replies[cmd];
    if (!reply) throw new Error(`unexpected ${cmd}`);
    return reply(args ?? {});
  });
  const flow = createCompareFlow(
    {
      get: () => state,
      set: (s) => {
        state = s;
      },
      setError: (m) => errors.push(m),
    },
    invoke as unknown as typeof invokeCommand,
  );
  return { flow, invoke, errors, state: () => state };
}

describe('the compare flow', () => {
  it('compares with the previous scan and fetches each folder once', async () => {
    const t = flowSetup({ compare_scan: () => summary, get_compare_children: () => [entry('a', 'new', 0, 5)] });
    await t.flow.comparePrevious();
    expect(t.invoke).toHaveBeenCalledWith('compare_scan', { old: null });
    expect(t.state()?.summary).toBe(summary);
    t.flow.ensureCompareFolder('/r');
    t.flow.ensureCompareFolder('/r');
    await vi.waitFor(() => expect(t.state()?.folders.get('/r')).toHaveLength(1));
    expect(t.invoke.mock.calls.filter(([cmd]) => cmd === 'get_compare_children')).toHaveLength(1);
  });

  it("shows the back end's text when there is nothing to compare with, and stays as it was", async () => {
    const t = flowSetup({
      compare_scan: () => {
        throw { code: 'no_previous_scan', message: 'No earlier scan of "/r" is kept' };
      },
    });
    await t.flow.comparePrevious();
    expect(t.state()).toBeUndefined();
    expect(t.errors.at(-1)).toEqual({ text: 'No earlier scan of "/r" is kept' });
  });

  it('compares with a chosen export, and a cancelled chooser does nothing', async () => {
    const picks = ['/x/old.json', null];
    const t = flowSetup({ select_scan_file: () => picks.shift(), compare_scan: () => summary });
    await t.flow.compareWith();
    expect(t.invoke).toHaveBeenCalledWith('select_scan_file', { mode: 'open', defaultName: null });
    expect(t.invoke).toHaveBeenCalledWith('compare_scan', { old: '/x/old.json' });
    t.flow.stopComparing();
    await t.flow.compareWith();
    expect(t.state()).toBeUndefined();
  });

  it('drops the changes of a comparison that was stopped while they were on their way', async () => {
    const late = deferred<CompareEntry[]>();
    const t = flowSetup({ compare_scan: () => summary, get_compare_children: () => late.promise });
    await t.flow.comparePrevious();
    t.flow.ensureCompareFolder('/r');
    t.flow.stopComparing();
    await t.flow.comparePrevious();
    late.resolve([entry('a', 'new', 0, 5)]);
    await late.promise;
    await Promise.resolve();
    expect(t.state()?.folders.size).toBe(0);
  });
});
