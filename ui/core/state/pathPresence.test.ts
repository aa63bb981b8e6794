import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../../test/fakeBackend';
import type { invokeCommand } from '../bridge';
import { createPathPresence, type PathPresence } from './pathPresence';

function setup(answer: (paths: string[]) => Promise<unknown>) {
  let map: PathPresence = new Map();
  const invoke = vi.fn((_cmd: string, args: { paths: string[] }) => answer(args.paths));
  const presence = createPathPresence({ invoke: invoke as unknown as typeof invokeCommand, get: () => map, set: (m) => (map = m) });
  return { presence, invoke, map: () => map };
}

describe('which paths of a saved scan exist here', () => {
  it('asks once per path, whether known or on its way', async () => {
    const t = setup(async (paths) => paths.map((p) => p === '/a'));
    t.presence.request(['/a', '/b', '/a']);
    t.presence.request(['/b']);
    await vi.waitFor(() => expect(t.map().size).toBe(2));
    t.presence.request(['/a', '/c']);
    await vi.waitFor(() => expect(t.map().size).toBe(3));
    expect(t.invoke.mock.calls.map(([, args]) => args.paths)).toEqual([['/a', '/b'], ['/c']]);
    expect([...t.map()]).toEqual([
      ['/a', true],
      ['/b', false],
      ['/c', false],
    ]);
  });

  it('sends the bytes of an item whose path is not UTF-8 beside its path, and nothing more for plain ones', async () => {
    const t = setup(async (paths) => paths.map(() => true));
    const odd = { path: '/r/a\uFFFD', pathBytes: btoa('/r/a\xff') };
    t.presence.request([{ path: '/r/plain' }]);
    t.presence.request([odd, '/r/plain', '/r/b']);
    await vi.waitFor(() => expect(t.map().size).toBe(3));
    expect(t.invoke.mock.calls.map(([, args]) => args)).toEqual([{ paths: ['/r/plain'] }, { paths: [odd.path, '/r/b'], pathsBytes: [odd.pathBytes, null] }]);
  });

  it('takes a short or malformed answer as "not here", never as "here"', async () => {
    for (const answer of [[true], 'yes', null, [1, 'true']]) {
      const t = setup(async () => answer);
      t.presence.request(['/a', '/b']);
      await vi.waitFor(() => expect(t.map().size).toBe(2));
      expect(t.map().get('/b'), JSON.stringify(answer)).toBe(false);
    }
  });

  it('drops an answer that arrives after another tree was shown, and asks again for the new one', async () => {
    const late = deferred<boolean[]>();
    const t = setup(() => late.promise);
    t.presence.request(['/a']);
    t.presence.reset();
    late.resolve([true]);
    await late.promise;
    await Promise.resolve();
    expect(t.map().size).toBe(0);
    t.presence.request(['/a']);
    expect(t.invoke).toHaveBeenCalledTimes(2);
  });
});
