import { describe, expect, it, vi } from 'vitest';
import { BRIDGE_EVENT, CommandError, errorCode, invokeCommand, listenEvent, NO_BRIDGE_TEXT } from './bridge';

function installHandler(postMessage: (msg: unknown) => unknown) {
  const spy = vi.fn(postMessage);
  window.webkit = { messageHandlers: { kelvara: { postMessage: spy } } };
  return spy;
}

const emit = (event: string, payload: unknown) => window.dispatchEvent(new CustomEvent(BRIDGE_EVENT, { detail: { event, payload } }));

describe('invokeCommand', () => {
  it('sends the command name with its argument object and returns the reply', async () => {
    const post = installHandler(async () => ({ total: 10, available: 4 }));
    await expect(invokeCommand('get_disk_space', { path: '/home/a' })).resolves.toEqual({ total: 10, available: 4 });
    expect(post).toHaveBeenCalledWith({ cmd: 'get_disk_space', args: { path: '/home/a' } });
  });

  it('sends an empty object for a command without arguments, and keeps null arguments', async () => {
    const post = installHandler(async () => null);
    await invokeCommand('cancel_scan');
    await invokeCommand('select_directory', { defaultPath: null });
    expect(post.mock.calls.map((c) => c[0])).toEqual([
      { cmd: 'cancel_scan', args: {} },
      { cmd: 'select_directory', args: { defaultPath: null } },
    ]);
  });

  it.each([
    ['a plain string', 'Path does not exist'],
    ['an Error', new Error('Path does not exist')],
    ['an object with a message', { message: 'Path does not exist' }],
  ])('rejects with an Error carrying exactly the text when the back end rejects with %s', async (_label, rejection) => {
    installHandler(() => Promise.reject(rejection));
    const err = await invokeCommand('start_scan', { path: '/nope' }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe('Path does not exist');
  });

  it.each([
    ['a known code', Object.assign(new Error('Path does not exist'), { code: 'path_not_found' }), 'path_not_found'],
    ['a code this UI does not know', Object.assign(new Error('Path does not exist'), { code: 'from_the_future' }), undefined],
    ['no code', new Error('Path does not exist'), undefined],
  ])("keeps the back end's error code on the rejection: %s", async (_label, rejection, code) => {
    installHandler(() => Promise.reject(rejection));
    const err = await invokeCommand('start_scan', { path: '/nope' }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(CommandError);
    expect(errorCode(err)).toBe(code);
    expect((err as Error).message).toBe('Path does not exist');
  });

  it('rejects a synchronous throw of the handler the same way', async () => {
    installHandler(() => {
      throw 'Unknown command: nope';
    });
    await expect(invokeCommand('get_home_dir')).rejects.toThrow(/^Unknown command: nope$/);
  });

  it('rejects with a clear text when there is no back end', async () => {
    delete window.webkit;
    await expect(invokeCommand('get_home_dir')).rejects.toThrow(NO_BRIDGE_TEXT);
  });
});

describe('listenEvent', () => {
  it('hands its handler the payload of its own event only', () => {
    const handler = vi.fn();
    const stop = listenEvent('scan-progress', handler);
    emit('scan-started', null);
    emit('scan-progress', { files_scanned: 3 });
    window.dispatchEvent(new CustomEvent(BRIDGE_EVENT));
    expect(handler.mock.calls).toEqual([[{ payload: { files_scanned: 3 } }]]);
    stop();
  });

  it('unsubscribes once; later calls do nothing', () => {
    const handler = vi.fn();
    const remove = vi.spyOn(window, 'removeEventListener');
    const stop = listenEvent('scan-started', handler);
    stop();
    stop();
    emit('scan-started', null);
    expect(handler).not.toHaveBeenCalled();
    expect(remove.mock.calls.filter((c) => c[0] === BRIDGE_EVENT)).toHaveLength(1);
  });
});
