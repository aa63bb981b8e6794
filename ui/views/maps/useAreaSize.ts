// The measured size of a drawing area, updated on every resize of the element.

import { useLayoutEffect, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';

export interface Size {
  width: number;
  height: number;
}

// The views' drawing areas share one place on the screen: a view mounted after another starts from the
// size last measured, so its first layout is the right one and the measurement does not draw it twice.
let lastMeasured: Size | undefined;

export function useAreaSize(ref: RefObject<HTMLElement | null>, initial: Size): Size {
  const [size, setSize] = useState(() => lastMeasured ?? initial);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const take = () => {
      const width = el.clientWidth;
      const height = el.clientHeight;
      lastMeasured = { width, height };
      setSize((old) => (old.width === width && old.height === height ? old : { width, height }));
    };
    take();
    if (typeof ResizeObserver === 'undefined') return;
    // Drawn at once, before the browser paints the resized window: left to a later task, the frame in
    // between would show the old picture.
    const observer = new ResizeObserver(() => flushSync(take));
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  return size;
}
