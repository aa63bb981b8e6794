import { describe, expect, it } from 'vitest';
import { updatesComeFromElsewhere } from './updates';

describe('whether updates come from elsewhere', () => {
  it.each([
    [undefined, undefined, undefined],
    [false, undefined, undefined],
    [undefined, false, undefined],
    [false, false, false],
    [true, undefined, true],
    [undefined, true, true],
    [true, false, true],
    [false, true, true],
  ] as const)('sandboxed %s, package-managed %s: %s', (sandboxed, managed, expected) => {
    expect(updatesComeFromElsewhere(sandboxed, managed)).toBe(expected);
  });
});
