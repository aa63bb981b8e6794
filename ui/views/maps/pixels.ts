// Crisp outlines: box edges snapped to whole device pixels, then inset by half the stroke so a stroke of
// whole CSS pixels covers whole device pixels at any devicePixelRatio.

import type { Rect } from '../treemap/squarify';

export function snapRect(r: Rect, dpr: number, stroke: number): Rect {
  const s = dpr > 0 ? dpr : 1;
  const x0 = Math.round(r.x * s) / s;
  const y0 = Math.round(r.y * s) / s;
  const x1 = Math.round((r.x + r.w) * s) / s;
  const y1 = Math.round((r.y + r.h) * s) / s;
  const half = stroke / 2;
  return { x: x0 + half, y: y0 + half, w: Math.max(0, x1 - x0 - stroke), h: Math.max(0, y1 - y0 - stroke) };
}
