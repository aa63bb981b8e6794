import { describe, expect, it } from 'vitest';
import { fileNode } from '../../test/fakeBackend';
import { globalKeyAction, type KeyState } from './keyboard';

const root = fileNode({ path: '/r', is_dir: true, children: [] });
const a = fileNode({ path: '/r/a' });
const b = fileNode({ path: '/r/b' });
const overhead = fileNode({ path: '/[System Overhead]' });
const base: KeyState = { scanState: 'results', viewMode: 'column', checked: [root], path: [root], root, sandboxed: false };
const key = (k: string, over: { meta?: boolean; ctrl?: boolean; editing?: boolean } = {}) => ({ key: k, meta: false, ctrl: false, editing: false, ...over });

describe('globalKeyAction', () => {
  it.each([
    ['Space previews one item', key(' '), { checked: [a] }, { kind: 'action', id: 'preview' }, true],
    ['Space with the root alone after a scan is swallowed', key(' '), {}, { kind: 'none' }, true],
    ['Space with two items does nothing', key(' '), { checked: [a, b] }, { kind: 'none' }, false],
    ['Space on the overhead node is swallowed', key(' '), { checked: [overhead] }, { kind: 'none' }, true],
    ['keys in a text field are left alone', key(' ', { editing: true }), {}, { kind: 'none' }, false],
    ['Delete on an item starts the flow', key('Delete'), { checked: [a] }, { kind: 'action', id: 'trash' }, true],
    ['Backspace with the root selected does nothing', key('Backspace'), {}, { kind: 'none' }, false],
    ['Delete on the overhead node is left alone', key('Delete'), { checked: [overhead] }, { kind: 'none' }, false],
    ['Delete on a reveal-only item reveals it', key('Delete'), { checked: [fileNode({ path: '/Applications/X.app' })], sandboxed: true }, { kind: 'action', id: 'trash' }, true],
    ['Delete on several with a reveal-only one is swallowed', key('Delete'), { checked: [a, fileNode({ path: '/Volumes/D/x' })], sandboxed: true }, { kind: 'none' }, true],
    ['Delete in the duplicate finder cleans', key('Delete'), { scanState: 'duplicate-finder', checked: [a] }, { kind: 'action', id: 'trash' }, true],
    ['Ctrl+A selects all', key('A', { ctrl: true }), {}, { kind: 'select-all' }, true],
    ['Ctrl+A elsewhere is left alone', key('a', { ctrl: true }), { scanState: 'welcome' }, { kind: 'none' }, false],
    ['arrows outside the columns view are left alone', key('ArrowDown'), { viewMode: 'list' }, { kind: 'none' }, false],
  ] as const)('%s', (_name, input, over, action, suppress) => {
    expect(globalKeyAction(input, { ...base, ...over } as KeyState)).toEqual({ action, suppress });
  });
});
