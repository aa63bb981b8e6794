import { afterEach, describe, expect, it } from 'vitest';
import { loadLanguage, setLanguage, translate } from '../i18n';
import { detectCloudProvider } from './cloud';
import { closeDialog, dialogLayer, openDialog } from './dialogStack';
import { mapScanError, messageText } from './scanErrors';

afterEach(() => setLanguage('en'));

describe('mapScanError', () => {
  const failure = (code: string | undefined, text: string) => Object.assign(new Error(text), { code });

  it.each([
    ['not_in_scan', 'Directory not found or scan not initialized', 'Directory not found or scan not initialized.'],
    ['path_not_found', 'Path does not exist', 'Path does not exist.'],
    ['disk_space_failed', 'Failed to query disk space via statvfs', 'Failed to query disk space.'],
    ['home_not_found', 'Failed to resolve home directory', 'Failed to resolve home directory.'],
    // Codes without a key of their own show the back end's text, which names the system's reason.
    ['unreadable', 'Failed to read root directory: Permission denied (os error 13)', 'Failed to read root directory: Permission denied (os error 13)'],
    ['internal', 'Command start_scan failed: bad_alloc', 'Command start_scan failed: bad_alloc'],
    // The code decides, never the wording: a text that reads like a known one stays text without its code.
    [undefined, 'Path does not exist', 'Path does not exist'],
    ['from_the_future', 'Path does not exist', 'Path does not exist'],
    [undefined, '', ''],
  ])('%s: %j -> %j', (code, text, expected) => {
    expect(messageText(mapScanError(failure(code, text)))).toBe(expected);
  });

  it('shows the text of a plain string rejection', () => {
    expect(messageText(mapScanError('Something broke'))).toBe('Something broke');
  });

  it('keeps known errors as keys, so they show in whatever language is current when drawn', async () => {
    const message = mapScanError(failure('path_not_found', 'Path does not exist'));
    expect(message).toEqual({ key: 'err_path_not_exist' });
    await loadLanguage('de');
    setLanguage('de');
    expect(messageText(message)).toBe(translate('err_path_not_exist'));
    expect(messageText(message)).not.toBe('Path does not exist.');
  });
});

describe('detectCloudProvider', () => {
  it.each([
    ['/Users/a/Library/CloudStorage/GoogleDrive-a@b.com/My Drive', 'Google Drive'],
    ['/Users/a/Library/CloudStorage/Dropbox/google stuff', 'Google Drive'],
    ['/Users/a/Library/CloudStorage/Dropbox/Photos', 'Dropbox'],
    ['/Users/a/Library/CloudStorage/OneDrive-Personal', 'OneDrive'],
    ['/Users/a/Library/CloudStorage/Box-Box', 'Box'],
    ['/Users/a/Library/CloudStorage/pCloud', 'Cloud Storage'],
    ['/Users/a/Library/Mobile Documents/com~apple~CloudDocs', 'iCloud'],
    ['/home/a/iCloud', 'iCloud'],
    ['/home/a/icloud/x', 'iCloud'],
    ['/home/a/Google Drive', 'Google Drive'],
    ['/home/a/Google Drive/x', 'Google Drive'],
    ['/mnt/googledrive-sync', 'Google Drive'],
    ['/home/a/Dropbox', 'Dropbox'],
    ['/home/a/Dropbox/x', 'Dropbox'],
    ['/home/a/OneDrive/x', 'OneDrive'],
    ['/home/a/box', 'Box'],
    ['/home/a/Box/x', 'Box'],
    ['/home/a/Dropboxes', undefined],
    ['/home/a/boxes/x', undefined],
    ['/home/a/Library/CloudStorage', undefined],
    ['/', undefined],
    ['', undefined],
  ])('%s -> %s', (path, expected) => {
    expect(detectCloudProvider(path)).toBe(expected);
  });
});

describe('dialog stack', () => {
  it('puts a dialog opened later on top and shows the earlier one again when it closes', () => {
    let stack = openDialog([], 'trash');
    stack = openDialog(stack, 'update');
    expect(dialogLayer(stack, 'update')).toBeGreaterThan(dialogLayer(stack, 'trash')!);
    expect(dialogLayer(stack, 'trash')).toBe(9999);
    stack = closeDialog(stack, 'update');
    expect(stack).toEqual(['trash']);
    expect(dialogLayer(stack, 'update')).toBeUndefined();
  });

  it('moves a dialog that is opened again to the top, without duplicating it', () => {
    expect(openDialog(['a', 'b', 'c'], 'a')).toEqual(['b', 'c', 'a']);
    expect(closeDialog(['a'], 'zzz')).toEqual(['a']);
  });
});
