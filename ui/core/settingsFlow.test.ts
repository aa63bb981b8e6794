import { describe, expect, it, vi } from 'vitest';
import { createManualCheck, isBetaVersion, type CheckResult } from './settingsFlow';
import type { Update } from './updateClient';

const update = { version: '2026.7.2' } as Update;

// A clock that only moves when the check waits, so "how long" is exact whatever the machine does.
function setup(answer: () => Promise<Update | null>, answerAfterMs: number) {
  let clock = 0;
  const log: string[] = [];
  const deps = {
    check: vi.fn(async (_beta: boolean) => {
      clock += answerAfterMs;
      return answer();
    }),
    now: () => clock,
    delay: vi.fn(async (ms: number) => {
      clock += ms;
    }),
    setChecking: (v: boolean) => log.push(`checking=${v}@${clock}`),
    setResult: (v: CheckResult) => log.push(`result=${v}@${clock}`),
    onUpdate: (u: Update) => log.push(`update=${u.version}@${clock}`),
  };
  return { deps, log, run: createManualCheck(deps) };
}

describe('manual update check', () => {
  it.each<[string, () => Promise<Update | null>, number, string[]]>([
    ['a quick "nothing new" still shows checking for 800 ms', async () => null, 100, ['checking=true@0', 'result=undefined@0', 'checking=false@800', 'result=up-to-date@800']],
    ['a slow answer is not delayed further', async () => null, 1200, ['checking=true@0', 'result=undefined@0', 'checking=false@1200', 'result=up-to-date@1200']],
    ['a found update opens the update dialog', async () => update, 100, ['checking=true@0', 'result=undefined@0', 'checking=false@800', 'update=2026.7.2@800']],
    ['a failure shows the error after 800 ms', async () => Promise.reject(new Error('offline')), 100, ['checking=true@0', 'result=undefined@0', 'checking=false@800', 'result=error@800']],
  ])('%s', async (_name, answer, after, want) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { run, log } = setup(answer, after);
    await run(false);
    expect(log).toEqual(want);
  });

  it('ignores a second press while a check runs and passes the beta choice', async () => {
    let release!: (u: Update | null) => void;
    const { run, deps } = setup(() => new Promise((r) => (release = r)), 0);
    const first = run(true);
    await run(true);
    release(null);
    await first;
    expect(deps.check).toHaveBeenCalledOnce();
    expect(deps.check).toHaveBeenCalledWith(true);
  });

  it('logs a failed check as a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const err = new Error('Failed to reach the update feed: timeout');
    await setup(async () => Promise.reject(err), 0).run(false);
    expect(warn).toHaveBeenCalledWith('Failed to check for updates:', err);
  });
});

it('shows the beta pill only for beta versions', () => {
  expect(isBetaVersion('2026.7.1-beta')).toBe(true);
  expect(isBetaVersion('2026.7.1')).toBe(false);
});
