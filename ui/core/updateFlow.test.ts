import { describe, expect, it, vi } from 'vitest';
import type { DownloadEvent, Update } from './updateClient';
import { progressAfter, runUpdateAndRelaunch, START_PROGRESS, type DownloadProgress } from './updateFlow';

const run = (events: DownloadEvent[]) => events.reduce(progressAfter, START_PROGRESS);

describe('download progress', () => {
  it.each<[string, DownloadEvent[], Partial<DownloadProgress>]>([
    [
      'rounds the share of the total',
      [
        { event: 'Started', data: { contentLength: 3 } },
        { event: 'Progress', data: { chunkLength: 1 } },
      ],
      { percent: 33, phase: 'downloading' },
    ],
    [
      'stays at 99 however many bytes arrive',
      [
        { event: 'Started', data: { contentLength: 100 } },
        { event: 'Progress', data: { chunkLength: 100 } },
        { event: 'Progress', data: { chunkLength: 50 } },
      ],
      { percent: 99 },
    ],
    [
      'stays at 0 without a total',
      [
        { event: 'Started', data: {} },
        { event: 'Progress', data: { chunkLength: 5000 } },
      ],
      { percent: 0, downloaded: 5000 },
    ],
    [
      'stays at 0 with a total of 0',
      [
        { event: 'Started', data: { contentLength: 0 } },
        { event: 'Progress', data: { chunkLength: 10 } },
      ],
      { percent: 0 },
    ],
    [
      'moves to installing when finished',
      [{ event: 'Started', data: { contentLength: 10 } }, { event: 'Progress', data: { chunkLength: 5 } }, { event: 'Finished' }],
      { phase: 'installing', percent: 50 },
    ],
  ])('%s', (_name, events, want) => {
    expect(run(events)).toMatchObject(want);
  });
});

function fakeUpdate(download: Update['downloadAndInstall']): Update {
  return { rid: 1, version: '2026.7.2', currentVersion: '2026.7.1-beta', date: '', body: '', rawJson: {}, downloadAndInstall: download };
}

function deps(over: Partial<Parameters<typeof runUpdateAndRelaunch>[1]> = {}) {
  const phases: DownloadProgress[] = [];
  const d = {
    setProgress: (p: DownloadProgress) => phases.push(p),
    setError: vi.fn(),
    errorMessage: () => 'Update failed. Please try again later.',
    relaunch: vi.fn(async () => null),
    delay: vi.fn(async () => {}),
    report: vi.fn(),
    ...over,
  };
  return { d, phases };
}

describe('update and relaunch', () => {
  it('downloads, shows installing at 100 %, then relaunches a second later', async () => {
    const { d, phases } = deps();
    await runUpdateAndRelaunch(
      fakeUpdate(async (on) => {
        on({ event: 'Started', data: { contentLength: 4 } });
        on({ event: 'Progress', data: { chunkLength: 2 } });
        on({ event: 'Finished' });
      }),
      d,
    );
    expect(phases.map((p) => `${p.phase}:${p.percent}`)).toEqual(['downloading:0', 'downloading:0', 'downloading:50', 'installing:50', 'installing:100']);
    expect(d.delay).toHaveBeenCalledWith(1000);
    expect(d.relaunch).toHaveBeenCalledOnce();
    expect(d.report).not.toHaveBeenCalled();
  });

  it.each([
    ['the download fails', { download: true }, 'Update download & installation failed:'],
    ['the relaunch fails', { download: false }, 'Failed to relaunch app after update:'],
  ])('shows the error, logs and reports it when %s', async (_name, { download }, log) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failure = new Error('Signature verification failed: the package does not match its signature');
    const { d, phases } = deps({ relaunch: vi.fn(async () => Promise.reject(failure)) });
    await runUpdateAndRelaunch(
      fakeUpdate(async () => (download ? Promise.reject(failure) : undefined)),
      d,
    );
    expect(phases.at(-1)?.phase).toBe('error');
    expect(d.setError).toHaveBeenCalledWith('Update failed. Please try again later.');
    expect(d.report).toHaveBeenCalledWith(failure);
    expect(error).toHaveBeenCalledWith(log, failure);
    expect(d.relaunch).toHaveBeenCalledTimes(download ? 0 : 1);
  });
});
