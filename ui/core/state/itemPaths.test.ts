import { describe, expect, it } from 'vitest';
import { bytesForPaths, isInside, pathArgs, pathsArgs, refArgs, refsArgs, type ItemRef } from './itemPaths';

/** Base64 of a path's bytes, written with \xNN for the bytes that are not UTF-8. */
const b64 = (latin1: string) => btoa(latin1);
// "/h/a\xfe" and "/h/a\xff" both read "/h/a\uFFFD".
const FE: ItemRef = { path: '/h/a\uFFFD', pathBytes: b64('/h/a\xfe') };
const FF: ItemRef = { path: '/h/a\uFFFD', pathBytes: b64('/h/a\xff') };
const PLAIN: ItemRef = { path: '/h/plain.txt' };

describe('the arguments of file actions', () => {
  it.each([
    ['a plain item goes as its path alone', [PLAIN], { path: PLAIN.path }, { paths: [PLAIN.path] }],
    ['an item with bytes takes them along', [FE], { path: FE.path, pathBytes: FE.pathBytes }, { paths: [FE.path], pathsBytes: [FE.pathBytes] }],
    ['plain items among others get null', [PLAIN, FF, FE], { path: PLAIN.path }, { paths: [PLAIN.path, FF.path, FE.path], pathsBytes: [null, FF.pathBytes, FE.pathBytes] }],
    ['no items', [], undefined, { paths: [] }],
  ] as const)('%s', (_name, items, one, many) => {
    if (one) expect(pathArgs(...refArgs(items[0]))).toEqual(one);
    expect(pathsArgs(...refsArgs(items))).toEqual(many);
  });

  it('keeps a call of plain paths exactly as it was, and refuses bytes that do not pair with the paths', () => {
    expect(pathsArgs(['/a', '/b'], [null, null])).toEqual({ paths: ['/a', '/b'] });
    expect(Object.keys(pathArgs('/a', undefined))).toEqual(['path']);
    expect(() => pathsArgs(['/a', '/b'], [FE.pathBytes!])).toThrow();
  });

  it.each([
    ['each path with the bytes of its item', [FE.path, PLAIN.path], [FE, PLAIN], [FE.pathBytes, null]],
    ['plain paths only: none at all', [PLAIN.path], [PLAIN, FE], undefined],
    ['a path two items share names neither', [FE.path], [FE, FF], undefined],
    ['a path no item has: none for it', ['/h/gone', FF.path], [FF], [null, FF.pathBytes]],
  ] as const)('bytes for paths: %s', (_name, paths, items, bytes) => {
    expect(bytesForPaths(paths, items)).toEqual(bytes);
  });

  it.each([
    ['plain paths by text', { path: '/h/d/x' }, { path: '/h/d' }, true],
    ['a sibling with a longer name', { path: '/h/dd/x' }, { path: '/h/d' }, false],
    ['inside the twin it came from', { path: '/h/d\uFFFD/x', pathBytes: b64('/h/d\xfe/x') }, { path: '/h/d\uFFFD', pathBytes: b64('/h/d\xfe') }, true],
    ['not inside the other twin', { path: '/h/d\uFFFD/x', pathBytes: b64('/h/d\xfe/x') }, { path: '/h/d\uFFFD', pathBytes: b64('/h/d\xff') }, false],
    ['not inside a folder really spelt with U+FFFD', { path: '/h/d\uFFFD/x', pathBytes: b64('/h/d\xfe/x') }, { path: '/h/d\uFFFD' }, false],
    ['a plain item is not inside a folder that is not UTF-8', { path: '/h/d\uFFFD/x' }, { path: '/h/d\uFFFD', pathBytes: b64('/h/d\xfe') }, false],
    ['an item with bytes inside a plain folder', { path: '/h/x\uFFFD', pathBytes: b64('/h/x\xfe') }, { path: '/h' }, true],
    ['anything is inside the root folder', { path: '/x\uFFFD', pathBytes: b64('/x\xfe') }, { path: '/' }, true],
  ] as const)('inside: %s', (_name, item, folder, inside) => {
    expect(isInside(item, folder)).toBe(inside);
  });
});
