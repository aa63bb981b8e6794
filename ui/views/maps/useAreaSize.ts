// The measured size of a drawing area, updated on every resize of the element.

import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';

export interface Size {
  width: number;
  height: number;
}

// The views' drawing areas share one place on the screen: a view mounted after another starts from the size
// last measured, so it draws its shapes in its first render.
let lastMeasured: Size | undefined;

/** What a view lays out against before its area is measured (it draws no shapes then). */
export const NO_AREA: Size = { width: 0, height: 0 };

/**
 * The area's size, or undefined until it has been measured: a view draws its shapes only then. The area is
 * read at once only when no size is known yet, while it is still empty; read with the shapes in it, it would
 * make the browser lay out every shape and label inside the script that draws them. Otherwise the observer's
 * first report, which comes before the next paint, corrects a size that changed meanwhile.
 * `present` tells whether the view renders the area at all, so one that appears later is measured too.
 */
export function useAreaSize(ref: RefObject<HTMLElement | null>, present: boolean): Size | undefined {
  const [size, setSize] = useState<Size | undefined>(() => lastMeasured);
  const known = useRef(size);
  known.current = size;
  useLayoutEffect(() => {
    const el = ref.current;
    if (!present || !el) return;
    const take = () => {
      const width = el.clientWidth;
      const height = el.clientHeight;
      lastMeasured = { width, height };
      setSize((old) => (old && old.width === width && old.height === height ? old : { width, height }));
    };
    if (!known.current || typeof ResizeObserver === 'undefined') take();
    if (typeof ResizeObserver === 'undefined') return;
    // Drawn at once, before the browser paints the resized window: left to a later task, the frame in
    // between would show the old picture.
    const observer = new ResizeObserver(() => flushSync(take));
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref, present]);
  return size;
}
