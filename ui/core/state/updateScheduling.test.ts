import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../../test/fakeBackend';
import type { UpdateInfo } from '../updates';
import { createUpdateScheduler } from './updateScheduling';

function setup(autoUpdate = true) {
  const timers: { run(): void; ms: number; cleared: boolean }[] = [];
  const answer = deferred<UpdateInfo | undefined>();
  const deps = {
    autoUpdate: () => autoUpdate,
    check: vi.fn(() => answer.promise),
    onUpdate: vi.fn(),
    onError: vi.fn(),
    delayMs: 2000,
    setTimer: (run: () => void, ms: number) => {
      const timer = { run, ms, cleared: false };
      timers.push(timer);
      return timer;
    },
    clearTimer: (timer: unknown) => {
      (timer as { cleared: boolean }).cleared = true;
    },
  };
  return { scheduler: createUpdateScheduler(deps), deps, timers, answer };
}

const info = { version: '2026.8.0', currentVersion: '2026.7.1-beta' } as UpdateInfo;

describe('start-up update check', () => {
  it('waits for a "not sandboxed" answer, then checks once after the delay and offers the update', async () => {
    const t = setup();
    t.scheduler.elsewhereKnown(undefined);
    t.scheduler.elsewhereKnown(true);
    expect(t.timers).toEqual([]);
    t.scheduler.elsewhereKnown(false);
    t.scheduler.elsewhereKnown(false);
    expect(t.timers.map((x) => x.ms)).toEqual([2000]);
    expect(t.deps.check).not.toHaveBeenCalled();
    t.timers[0].run();
    t.answer.resolve(info);
    await vi.waitFor(() => expect(t.deps.onUpdate).toHaveBeenCalledWith(info));
    expect(t.deps.check).toHaveBeenCalledTimes(1);
  });

  it('does nothing when automatic updates are off', () => {
    const t = setup(false);
    t.scheduler.elsewhereKnown(false);
    expect(t.timers).toEqual([]);
  });

  it('offers nothing for an empty answer, reports a failure, and a disposed scheduler neither checks nor offers', async () => {
    const empty = setup();
    empty.scheduler.elsewhereKnown(false);
    empty.timers[0].run();
    empty.answer.resolve(undefined);
    await empty.answer.promise;
    expect(empty.deps.onUpdate).not.toHaveBeenCalled();

    const failing = setup();
    failing.scheduler.elsewhereKnown(false);
    failing.timers[0].run();
    failing.answer.reject(new Error('offline'));
    await vi.waitFor(() => expect(failing.deps.onError).toHaveBeenCalled());

    const early = setup();
    early.scheduler.elsewhereKnown(false);
    early.scheduler.dispose();
    expect(early.timers[0].cleared).toBe(true);

    const late = setup();
    late.scheduler.elsewhereKnown(false);
    late.timers[0].run();
    late.scheduler.dispose();
    late.answer.resolve(info);
    await late.answer.promise;
    expect(late.deps.onUpdate).not.toHaveBeenCalled();
  });
});
