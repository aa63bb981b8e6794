import { describe, expect, it } from 'vitest';
import { isDeletionBlocked, isRevealOnly, requiresSternWarning } from './trashRules';

const MAC_HOME = '/Users/ada';
const HOME = '/home/ada';

describe('isDeletionBlocked', () => {
  it.each([
    ['', MAC_HOME, false],
    ['/Library', MAC_HOME, true],
    ['/library/', MAC_HOME, true],
    ['/LIBRARY', MAC_HOME, true],
    ['/Applications', MAC_HOME, true],
    ['/Applications/Safari.app', MAC_HOME, false],
    ['/Users/Shared/x', MAC_HOME, true],
    ['/Users/ada', MAC_HOME, true],
    ['/users/ada/', MAC_HOME, true],
    ['/Users/ada', '', false],
    ['/Users/ada/Documents', MAC_HOME, false],
    ['/Library/Caches/x', MAC_HOME, false],
    ['/home/ada/[Other]', HOME, true],
    ['/[System Overhead]', HOME, true],
    // Linux twins.
    ['/', HOME, true],
    ['/home', HOME, true],
    ['/home/ada', HOME, true],
    ['/root', HOME, true],
    ['/mnt', HOME, true],
    ['/media/', HOME, true],
    ['/etc', HOME, true],
    ['/var', HOME, true],
    ['/proc', HOME, true],
    ['/etc/hosts', HOME, false],
    ['/home/ada/file', HOME, false],
    ['/mnt/usb/photo.jpg', HOME, false],
  ])('%j (home %j) -> %j', (path, home, expected) => expect(isDeletionBlocked(path, home)).toBe(expected));
});

describe('requiresSternWarning', () => {
  it.each([
    ['', MAC_HOME, false],
    ['/Library/Caches/x', MAC_HOME, true],
    ['/Library', MAC_HOME, false],
    ['/Applications/Safari.app', MAC_HOME, false],
    ['/usr/local/bin/tool', MAC_HOME, true],
    ['/Users/ada/Library', MAC_HOME, true],
    ['/Users/ada/Library/Prefs/x', MAC_HOME, true],
    ['/Users/ada/Library/CloudStorage/Drive/x', MAC_HOME, false],
    ['/Users/ada/Library/Mobile Documents/x', MAC_HOME, false],
    ['/Users/ada/Library/x', '', false],
    ['/Users/ada/Libraryx', MAC_HOME, false],
    // Linux twins.
    ['/etc/hosts', HOME, true],
    ['/var/log/syslog', HOME, true],
    ['/lib64/ld.so', HOME, true],
    ['/home/ada/.config', HOME, true],
    ['/home/ada/.config/app/x', HOME, true],
    ['/home/ada/.local/share/app', HOME, true],
    ['/home/ada/.local/bin/x', HOME, false],
    ['/home/ada/.configs', HOME, false],
    ['/home/ada/Documents/x', HOME, false],
    ['/srv/www/x', HOME, false],
  ])('%j (home %j) -> %j', (path, home, expected) => expect(requiresSternWarning(path, home)).toBe(expected));
});

describe('isRevealOnly', () => {
  it.each([
    ['/Applications/Safari.app', true, true],
    ['/Applications/Safari.app', false, false],
    ['/Applications/Safari.app', undefined, false],
    ['/librarything', true, true],
    ['/Volumes/Disk/x', true, true],
    ['/Users/ada/Library/CloudStorage/x', true, true],
    ['/home/ada/x', true, false],
    ['', true, false],
  ])('%j sandboxed %j -> %j', (path, sandboxed, expected) => expect(isRevealOnly(path, sandboxed)).toBe(expected));
});
