import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { App } from '../App';
import { useModals } from '../../core/modal';
import { checkForUpdate } from '../../core/updateClient';
import { setStartupUpdateCheck } from '../../core/updates';
import { deferred, installBackend, type Handlers } from '../../test/fakeBackend';

let modals: ReturnType<typeof useModals>;
function Probe() {
  modals = useModals();
  return null;
}

function start(handlers: Handlers = {}) {
  const backend = installBackend({ check_for_update: () => null, open_url: () => null, ...handlers });
  render(
    <App>
      <Probe />
    </App>,
  );
  return backend;
}

const offer = { rid: 3, version: '2026.7.2', currentVersion: '2026.7.1-beta', date: '2026-07-02', body: 'Faster scans.\nFewer bugs.', rawJson: {} };
// The menu's listeners register asynchronously: the event is sent again until one of them has taken it.
async function fromMenu(backend: ReturnType<typeof installBackend>, event: string, testId: string) {
  await waitFor(() => {
    if (!screen.queryByTestId(testId)) backend.emit(event, null);
    expect(screen.getByTestId(testId)).toBeTruthy();
  });
}

const checked = (id: string) => screen.getByTestId(id).getAttribute('aria-checked');

describe('settings dialog', () => {
  it.each([
    [{}, 'true', 'false'],
    [{ 'settings.autoUpdate': 'no', 'settings.includeBeta': 'TRUE' }, 'true', 'false'],
    [{ 'settings.autoUpdate': 'false', 'settings.includeBeta': 'true' }, 'false', 'true'],
  ])('reads the stored switches %o', (stored, auto, beta) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    start();
    act(() => modals.open('settings'));
    expect(checked('settings-auto-update')).toBe(auto);
    expect(checked('settings-include-beta')).toBe(beta);
  });

  it('writes a switch at once and sends the beta choice with the manual check', async () => {
    const backend = start();
    act(() => modals.open('settings'));
    fireEvent.click(screen.getByTestId('settings-auto-update'));
    fireEvent.click(screen.getByTestId('settings-include-beta'));
    expect(localStorage.getItem('settings.autoUpdate')).toBe('false');
    expect(localStorage.getItem('settings.includeBeta')).toBe('true');
    fireEvent.click(screen.getByTestId('settings-check'));
    expect((screen.getByTestId('settings-check') as HTMLButtonElement).disabled).toBe(true);
    await waitFor(() => expect(screen.getByTestId('settings-up-to-date')).toBeTruthy(), { timeout: 3000 });
    expect(backend.callsOf('check_for_update')).toEqual([{ headers: { 'x-include-beta': 'true' } }]);
    // The note outlives closing and reopening.
    fireEvent.click(screen.getByTestId('settings-close'));
    act(() => modals.open('settings'));
    expect(screen.getByTestId('settings-up-to-date')).toBeTruthy();
  });

  it('shows the alert when the check fails, and opens the update dialog when one is found', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    let answer: () => unknown = () => {
      throw 'Failed to reach the update feed: timeout';
    };
    start({ check_for_update: () => answer() });
    act(() => modals.open('settings'));
    fireEvent.click(screen.getByTestId('settings-check'));
    await waitFor(() => expect(screen.getByTestId('settings-error')).toBeTruthy(), { timeout: 3000 });
    answer = () => offer;
    fireEvent.click(screen.getByTestId('settings-check'));
    await waitFor(() => expect(screen.getByTestId('update-dialog')).toBeTruthy(), { timeout: 3000 });
    expect(screen.queryByTestId('modal-settings')).toBeNull();
    await waitFor(() => expect(screen.getByTestId('update-version').textContent).toBe('Version 2026.7.2 is now available (you have 2026.7.1-beta).'));
  });

  it.each([
    ['in the sandbox', { check_app_sandboxed: () => true }],
    ["in a package manager's copy", { check_package_managed: () => true }],
  ])('has no Updates section %s', async (_label, handlers) => {
    start(handlers);
    await act(async () => {});
    act(() => modals.open('settings'));
    expect(screen.queryByTestId('settings-tab-updates')).toBeNull();
    expect(screen.queryByTestId('settings-check')).toBeNull();
  });

  it('keeps the scanning choices: size measure at once, one file system and the exclusion list for every scan', async () => {
    localStorage.clear();
    start({ check_app_sandboxed: () => true });
    await act(async () => {});
    act(() => modals.open('settings'));
    // Without the Updates section the Scanning one is shown.
    expect(screen.getByTestId('settings-tab-scanning').getAttribute('aria-current')).toBe('page');
    expect(checked('settings-size-logical')).toBe('true');
    fireEvent.click(screen.getByTestId('settings-size-disk'));
    expect(checked('settings-size-disk')).toBe('true');
    expect(localStorage.getItem('settings.sizeMeasure')).toBe('disk');
    fireEvent.click(screen.getByTestId('settings-one-fs'));
    expect(localStorage.getItem('settings.oneFileSystem')).toBe('true');

    const input = screen.getByTestId('settings-pattern-input');
    fireEvent.change(input, { target: { value: '[oops' } });
    fireEvent.click(screen.getByTestId('settings-pattern-add'));
    expect(screen.getByTestId('settings-pattern-error')).toBeTruthy();
    expect(localStorage.getItem('settings.excludePatterns')).toBeNull();
    expect((input as HTMLInputElement).value).toBe('[oops');
    for (const p of [' node_modules ', '*.o', 'node_modules']) {
      fireEvent.change(input, { target: { value: p } });
      fireEvent.click(screen.getByTestId('settings-pattern-add'));
    }
    expect(screen.queryByTestId('settings-pattern-error')).toBeNull();
    expect(JSON.parse(localStorage.getItem('settings.excludePatterns')!)).toEqual(['node_modules', '*.o']);
    fireEvent.click(screen.getByLabelText('Remove node_modules'));
    expect(JSON.parse(localStorage.getItem('settings.excludePatterns')!)).toEqual(['*.o']);
    fireEvent.click(screen.getByTestId('settings-size-logical'));
  });

  it('opens from the menu and opens release notes through open_url', async () => {
    const backend = start();
    await fromMenu(backend, 'menu-settings', 'modal-settings');
    fireEvent.click(screen.getByTestId('settings-release-notes'));
    expect(backend.callsOf('open_url')).toEqual([{ url: 'https://kelvara.app/changelog' }]);
    fireEvent.click(screen.getByTestId('modal-settings'));
    expect(screen.queryByTestId('modal-settings')).toBeNull();
  });
});

describe('about dialog', () => {
  it('opens from the menu, ignores Escape and the overlay, and opens its links outside', async () => {
    const backend = start();
    await fromMenu(backend, 'menu-about', 'modal-about');
    expect(screen.getByTestId('about-version').textContent).toBe('Version 2026.7.1-beta');
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(screen.getByTestId('modal-about'));
    expect(screen.getByTestId('about-dialog')).toBeTruthy();
    fireEvent.click(screen.getByTestId('about-website'));
    fireEvent.click(screen.getByTestId('about-privacy'));
    expect(backend.callsOf('open_url')).toEqual([{ url: 'https://kelvara.app' }, { url: 'https://kelvara.app/privacy' }]);
    fireEvent.click(screen.getByTestId('about-close'));
    expect(screen.queryByTestId('modal-about')).toBeNull();
  });
});

describe('update dialog', () => {
  async function openWithOffer(handlers: Handlers, body = offer.body) {
    const backend = start({ check_for_update: () => ({ ...offer, body }), ...handlers });
    act(() => modals.open('settings'));
    fireEvent.click(screen.getByTestId('settings-check'));
    await waitFor(() => expect(screen.getByTestId('update-dialog')).toBeTruthy(), { timeout: 3000 });
    return backend;
  }

  it('shows notes only when there are some', async () => {
    await openWithOffer({}, '');
    expect(screen.queryByTestId('update-notes')).toBeNull();
  });

  it('downloads with a moving percent, cannot be closed meanwhile, then relaunches', async () => {
    const done = deferred<null>();
    const backend = await openWithOffer({
      download_and_install_update: () => done.promise,
      relaunch_app: () => null,
    });
    expect(screen.getByTestId('update-notes').textContent).toContain('Faster scans.\nFewer bugs.');
    fireEvent.click(screen.getByTestId('update-upgrade'));
    await waitFor(() => expect(backend.callsOf('download_and_install_update')).toHaveLength(1));
    const { channel, rid } = backend.callsOf('download_and_install_update')[0];
    expect(rid).toBe(3);
    backend.emit(channel as string, { event: 'Started', data: { contentLength: 200 } });
    backend.emit(channel as string, { event: 'Progress', data: { chunkLength: 50 } });
    expect(screen.getByTestId('update-percent').textContent).toBe('Downloading update… 25%');
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(screen.getByTestId('modal-update'));
    expect(screen.getByTestId('update-dialog').dataset.phase).toBe('downloading');
    expect(screen.queryByTestId('update-close')).toBeNull();
    backend.emit(channel as string, { event: 'Finished', data: {} });
    await act(async () => done.resolve(null));
    expect(screen.getByTestId('update-dialog').dataset.phase).toBe('installing');
    await waitFor(() => expect(backend.callsOf('relaunch_app')).toHaveLength(1), { timeout: 3000 });
  });

  it('shows the error when the package is refused, and closes from there', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await openWithOffer({
      download_and_install_update: () => {
        throw 'Signature verification failed: the package does not match its signature';
      },
    });
    fireEvent.click(screen.getByTestId('update-upgrade'));
    await waitFor(() => expect(screen.getByTestId('update-dialog').dataset.phase).toBe('error'));
    expect(screen.getByTestId('update-error').textContent).toBe('Update failed. Please try again later.');
    fireEvent.click(screen.getByTestId('update-cancel'));
    expect(screen.queryByTestId('modal-update')).toBeNull();
  });
});

describe('start-up check', () => {
  it('opens the update dialog 2 s after learning the app is not sandboxed', async () => {
    vi.useFakeTimers();
    setStartupUpdateCheck(() => checkForUpdate(false));
    try {
      const backend = start({ check_for_update: () => offer });
      // The sandbox answer arrives; the clock starts from there.
      await act(async () => {});
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1990);
      });
      expect(backend.callsOf('check_for_update')).toHaveLength(0);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(20);
      });
      vi.useRealTimers();
      await waitFor(() => expect(screen.getByTestId('update-dialog')).toBeTruthy());
      expect(backend.callsOf('check_for_update')).toEqual([{ headers: { 'x-include-beta': 'false' } }]);
    } finally {
      setStartupUpdateCheck(undefined);
      vi.useRealTimers();
    }
  });

  it('does not check at start when automatic updates are off', async () => {
    localStorage.setItem('settings.autoUpdate', 'false');
    vi.useFakeTimers();
    setStartupUpdateCheck(() => checkForUpdate(false));
    try {
      const backend = start({ check_for_update: () => offer });
      await act(async () => {
        await vi.advanceTimersByTimeAsync(5000);
      });
      expect(backend.callsOf('check_for_update')).toHaveLength(0);
    } finally {
      setStartupUpdateCheck(undefined);
      vi.useRealTimers();
    }
  });
});

describe('Escape', () => {
  // The host's menu opens a dialog outside any input event, so React paints it before its passive effects
  // run; a key pressed the moment it shows must still close it.
  it.each(['settings', 'sandbox'])('pressed the moment the %s dialog is in the document closes it', async (id) => {
    start();
    await act(async () => {});
    const pressed: string[] = [];
    const observer = new MutationObserver(() => {
      if (pressed.length === 0 && screen.queryByTestId(`modal-${id}`)) {
        pressed.push(id);
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      }
    });
    observer.observe(document.body, { childList: true, subtree: true });
    const react = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    const actEnvironment = react.IS_REACT_ACT_ENVIRONMENT;
    react.IS_REACT_ACT_ENVIRONMENT = false;
    try {
      modals.open(id);
      await waitFor(() => expect(pressed).toEqual([id]));
      await waitFor(() => expect(screen.queryByTestId(`modal-${id}`)).toBeNull());
    } finally {
      observer.disconnect();
      react.IS_REACT_ACT_ENVIRONMENT = actEnvironment;
    }
  });
});
