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
    ['Space previews the root after a scan', key(' '), {}, { kind: 'preview', path: '/r' }, true],
    ['Space with two items does nothing', key(' '), { checked: [a, b] }, { kind: 'none' }, false],
    ['Space on the overhead node is swallowed', key(' '), { checked: [overhead] }, { kind: 'none' }, true],
    ['keys in a text field are left alone', key(' ', { editing: true }), {}, { kind: 'none' }, false],
    ['Delete on an item starts the flow', key('Delete'), { checked: [a] }, { kind: 'trash' }, true],
    ['Backspace with the root selected does nothing', key('Backspace'), {}, { kind: 'none' }, false],
    ['Delete reveals a reveal-only item', key('Delete'), { checked: [fileNode({ path: '/Applications/X.app' })], sandboxed: true }, { kind: 'reveal', path: '/Applications/X.app' }, true],
    ['Delete in the duplicate finder cleans', key('Delete'), { scanState: 'duplicate-finder', checked: [a] }, { kind: 'duplicate-clean' }, true],
    ['Ctrl+A selects all', key('A', { ctrl: true }), {}, { kind: 'select-all' }, true],
    ['Ctrl+A elsewhere is left alone', key('a', { ctrl: true }), { scanState: 'welcome' }, { kind: 'none' }, false],
    ['arrows outside the columns view are left alone', key('ArrowDown'), { viewMode: 'list' }, { kind: 'none' }, false],
  ] as const)('%s', (_name, input, over, action, suppress) => {
    expect(globalKeyAction(input, { ...base, ...over } as KeyState)).toEqual({ action, suppress });
  });
});
