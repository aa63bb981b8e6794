import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../../test/fakeBackend';
import type { DuplicateGroup } from '../types';
import { createDuplicateActions } from './duplicateSearch';

const g = (size: number): DuplicateGroup => ({ size, files: [] });

describe('duplicate search', () => {
  it('sends null for the scanned tree, keeps 200 groups and counts them all', async () => {
    const invoke = vi.fn(async () => Array.from({ length: 350 }, (_, i) => g(i)));
    const actions = createDuplicateActions(invoke as never);
    const r = await actions.findDuplicates('');
    expect(invoke).toHaveBeenCalledWith('get_duplicate_files', { path: null });
    expect(r?.groups).toHaveLength(200);
    expect(r?.totalMatches).toBe(350);
  });

  it('a null reply is no groups', async () => {
    const actions = createDuplicateActions((async () => null) as never);
    expect(await actions.findDuplicates('/x')).toEqual({ groups: [], totalMatches: 0 });
  });

  it('the newest search wins, and an abandoned one answers nothing and stops the back end', async () => {
    const replies = [deferred<DuplicateGroup[]>(), deferred<DuplicateGroup[]>(), deferred<DuplicateGroup[]>()];
    const calls: string[] = [];
    let n = 0;
    const invoke = vi.fn((cmd: string) => {
      calls.push(cmd);
      return cmd === 'get_duplicate_files' ? replies[n++].promise : Promise.resolve(null);
    });
    const actions = createDuplicateActions(invoke as never);
    const first = actions.findDuplicates('/a');
    const second = actions.findDuplicates('/a');
    replies[1].resolve([g(2)]);
    replies[0].resolve([g(1)]);
    expect(await first).toBeUndefined();
    expect((await second)?.groups).toEqual([g(2)]);

    const third = actions.findDuplicates('/a');
    actions.abandonDuplicateSearch();
    expect(calls).toContain('cancel_duplicate_files');
    replies[2].resolve([g(3)]);
    expect(await third).toBeUndefined();
  });

  it('abandoning with nothing running sends nothing', () => {
    const invoke = vi.fn();
    createDuplicateActions(invoke as never).abandonDuplicateSearch();
    expect(invoke).not.toHaveBeenCalled();
  });
});
