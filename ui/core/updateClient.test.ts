import { afterEach, describe, expect, it, vi } from 'vitest';
import { installBackend } from '../test/fakeBackend';
import { checkForUpdate, type DownloadEvent } from './updateClient';
import { runStartupUpdateCheck, setStartupUpdateCheck } from './updates';

const description = { rid: 7, version: '2026.7.2', currentVersion: '2026.7.1-beta', date: '2026-07-02', body: 'Notes', rawJson: {} };

describe('update client', () => {
  it.each([
    [true, 'true'],
    [false, 'false'],
  ])('sends x-include-beta %s', async (beta, header) => {
    const backend = installBackend({ check_for_update: () => null });
    expect(await checkForUpdate(beta)).toBeNull();
    expect(backend.callsOf('check_for_update')).toEqual([{ headers: { 'x-include-beta': header } }]);
  });

  it('delivers progress from its own channel and stops listening afterwards', async () => {
    const backend = installBackend({
      check_for_update: () => description,
      download_and_install_update: (args) => {
        const channel = args.channel as string;
        backend.emit(channel, { event: 'Started', data: { contentLength: 10 } });
        backend.emit(channel, { event: 'Progress', data: { chunkLength: 10 } });
        backend.emit('update-download-other', { event: 'Finished' });
        backend.emit(channel, { event: 'Finished', data: {} });
        return null;
      },
    });
    const update = await checkForUpdate(false);
    expect(update?.version).toBe('2026.7.2');
    const seen: DownloadEvent[] = [];
    await update!.downloadAndInstall((e) => seen.push(e));
    expect(seen.map((e) => e.event)).toEqual(['Started', 'Progress', 'Finished']);
    const [{ channel, rid }] = backend.callsOf('download_and_install_update');
    expect(rid).toBe(7);
    expect(channel).toMatch(/^update-download-[a-z0-9-]+$/);
    backend.emit(channel as string, { event: 'Progress', data: { chunkLength: 1 } });
    expect(seen).toHaveLength(3);
  });

  it('rejects with the back end error text when installing fails', async () => {
    installBackend({
      check_for_update: () => description,
      download_and_install_update: () => {
        throw 'Signature verification failed: the trusted comment was altered';
      },
    });
    const update = await checkForUpdate(false);
    await expect(update!.downloadAndInstall(() => {})).rejects.toThrow('the trusted comment was altered');
  });
});

describe('start-up check seam', () => {
  afterEach(() => setStartupUpdateCheck(undefined));

  it('turns a failure into a console warning and no update', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const err = new Error('Failed to reach the update feed');
    setStartupUpdateCheck(() => Promise.reject(err));
    expect(await runStartupUpdateCheck()).toBeUndefined();
    expect(warn).toHaveBeenCalledWith('Failed to check for updates on startup:', err);
  });
});
