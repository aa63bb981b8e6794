import { describe, expect, it } from 'vitest';
import { fileNode } from '../../test/fakeBackend';
import { isDeletionBlocked, isRevealOnly, requiresSternWarning, sidebarActionState, trashEntryState, trashKeyDecision } from './trashRules';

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

describe('trash entry points', () => {
  const root = fileNode({ path: '/r', is_dir: true });
  const a = fileNode({ path: '/r/a' });
  const app = fileNode({ path: '/Applications/X.app', is_dir: true });
  const vol = fileNode({ path: '/Volumes/D/x' });
  const overhead = fileNode({ path: '/[System Overhead]' });

  it.each([
    ['nothing selected', [], false, 'keyboard', { kind: 'ignore', suppress: false }],
    ['one reveal-only item is revealed', [app], true, 'keyboard', { kind: 'reveal', path: app.path }],
    ['several with a reveal-only one do nothing', [a, vol], true, 'keyboard', { kind: 'ignore', suppress: true }],
    ['the root is never moved', [root, a], false, 'keyboard', { kind: 'ignore', suppress: false }],
    ['the overhead node is skipped from the keyboard', [overhead], false, 'keyboard', { kind: 'ignore', suppress: false }],
    ['the overhead node reaches the blocked dialog from the menu', [overhead], false, 'menu', { kind: 'trigger' }],
    ['an ordinary item', [a], false, 'keyboard', { kind: 'trigger' }],
  ] as const)('Delete key / menu: %s', (_name, checked, sandboxed, source, expected) => {
    expect(trashKeyDecision([...checked], root, sandboxed, source)).toEqual(expected);
  });

  it.each([
    ['one reveal-only item', app, [], true, { label: 'reveal_in_finder_to_delete', disabled: false, action: 'reveal', tooltip: { key: 'tooltip_undeletable_single', thisItem: 'this_folder_tooltip' } }],
    ['several with a reveal-only one', a, [a, vol], true, { label: 'move_items_to_trash', count: 2, disabled: true, action: 'none' }],
    ['several', a, [a, root], false, { label: 'move_items_to_trash', count: 2, disabled: false, action: 'trash' }],
    ['one', a, [a], true, { label: 'move_to_trash', disabled: false, action: 'trash' }],
  ] as const)('context menu entry: %s', (_name, item, checked, sandboxed, expected) => {
    expect(trashEntryState(item, [...checked], sandboxed)).toMatchObject(expected);
  });

  it.each([
    ['root selected', [root], undefined],
    ['overhead selected', [overhead], undefined],
    ['an [Other] aggregate', [fileNode({ path: '/r/[Other]' })], undefined],
    ['two items, one reveal-only', [a, vol], { label: 'move_items_to_trash', disabled: true, tooltip: { key: 'tooltip_undeletable_multiple' } }],
    ['one reveal-only item', [vol], { label: 'reveal_in_finder_to_delete', action: 'reveal' }],
    ['one item', [a], { label: 'move_to_trash', disabled: false, action: 'trash' }],
  ] as const)('sidebar button: %s', (_name, checked, expected) => {
    const got = sidebarActionState([...checked], root, true);
    if (expected === undefined) expect(got).toBeUndefined();
    else expect(got).toMatchObject(expected);
  });
});
