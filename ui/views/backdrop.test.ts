import { describe, expect, it } from 'vitest';
import { farthestCorner } from './backdrop';

describe('farthestCorner', () => {
  it.each([
    ['indigo glow at 20 % 30 %', 200, 150, 1000, 500, Math.hypot(800, 350)],
    ['pink glow at 80 % 70 %', 800, 350, 1000, 500, Math.hypot(800, 350)],
    ['centre', 50, 50, 100, 100, Math.hypot(50, 50)],
    ['on a corner', 0, 0, 30, 40, 50],
  ])('%s', (_, x, y, w, h, r) => expect(farthestCorner(x, y, w, h)).toBeCloseTo(r, 9));
});
