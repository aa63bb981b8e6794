import { useEffect, useState } from 'react';

// Which rows of a fixed-pitch scrolling list are drawn: those in sight plus a margin either side, so a
// scroll of a few rows shows rows already there.

export interface RowRange {
  /** First row drawn. */
  first: number;
  /** One past the last row drawn. */
  last: number;
}

/** Rows to draw when row `top` is the first in sight of a `height`-pixel view over `count` rows. */
export function rowsInSight(top: number, height: number, pitch: number, count: number, overscan: number): RowRange {
  const first = Math.min(Math.max(0, top - overscan), count);
  const last = Math.min(count, Math.max(0, top) + Math.ceil(Math.max(0, height) / pitch) + 1 + overscan);
  return { first, last: Math.max(first, last) };
}

/**
 * The margin of rows beyond sight: none in the first picture of a list, which needs only the rows in sight,
 * then `overscan` from the next frame on.
 */
export function useDeferredOverscan(overscan: number): number {
  const [margin, setMargin] = useState(0);
  useEffect(() => {
    if (typeof requestAnimationFrame === 'undefined') {
      setMargin(overscan);
      return;
    }
    const frame = requestAnimationFrame(() => setMargin(overscan));
    return () => cancelAnimationFrame(frame);
  }, [overscan]);
  return margin;
}

/** The most rows `rowsInSight` draws at once for a view of `height` pixels: the slots rows can be kept in. */
export function slotCount(height: number, pitch: number, overscan: number): number {
  return Math.ceil(Math.max(0, height) / pitch) + 1 + 2 * overscan;
}

// Heights last measured per kind of list: a list mounted again starts with the rows it will keep.
const measured = new Map<string, number>();

/**
 * A first guess at a list's height before it is measured: the last one of its kind, else the tallest list of
 * another kind (the views share one area, so that is close and rather too tall), else the window's.
 */
export function initialViewHeight(kind: string): number {
  const own = measured.get(kind);
  if (own !== undefined) return own;
  if (measured.size) return Math.max(...measured.values());
  return typeof window !== 'undefined' ? window.innerHeight : 0;
}

/**
 * Follows `el`'s height. The observer reports after the browser's own layout, so mounting a list never
 * forces one; without an observer (tests) the height is read once.
 */
export function observeHeight(el: HTMLElement | null, kind: string, set: (height: number) => void): (() => void) | undefined {
  if (!el) return undefined;
  const take = () => {
    const height = el.clientHeight;
    if (height > 0) measured.set(kind, height);
    set(height);
  };
  if (typeof ResizeObserver === 'undefined') {
    take();
    return undefined;
  }
  const ro = new ResizeObserver(take);
  ro.observe(el);
  return () => ro.disconnect();
}

/** The scroll offset that shows the span from `top` to `bottom` with the least movement from `offset`. */
export function scrollToShow(offset: number, height: number, top: number, bottom: number): number {
  if (top < offset) return top;
  // Taller than the view: its top.
  if (bottom > offset + height) return Math.min(top, bottom - height);
  return offset;
}
