import { beforeEach, describe, expect, it } from 'vitest';
import { PREF_KEYS } from './preferences';
import { isUsablePattern, scanOptionArgs } from './scanOptions';

describe('scan options', () => {
  beforeEach(() => localStorage.clear());

  it('sends nothing beside the path for a plain scan', () => {
    expect(scanOptionArgs()).toEqual({});
    localStorage.setItem(PREF_KEYS.oneFileSystem, 'true');
    localStorage.setItem(PREF_KEYS.excludePatterns, JSON.stringify(['node_modules', '', 7, '*.o']));
    expect(scanOptionArgs()).toEqual({ oneFileSystem: true, exclude: ['node_modules', '*.o'] });
    localStorage.setItem(PREF_KEYS.excludePatterns, 'not json');
    expect(scanOptionArgs()).toEqual({ oneFileSystem: true });
  });

  it.each([
    ['node_modules', true],
    ['*.o', true],
    ['src/gen/*', true],
    ['build/', true],
    ['[]x]', true],
    ['[!a]*', true],
    ['\\[literal', true],
    ['', false],
    ['/', false],
    ['[abc', false],
    ['x\\', false],
  ])('%j usable: %s', (pattern, usable) => {
    expect(isUsablePattern(pattern)).toBe(usable);
  });
});
