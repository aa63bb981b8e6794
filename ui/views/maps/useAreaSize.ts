// The measured size of a drawing area, updated on every resize of the element.

import { useLayoutEffect, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';

export interface Size {
  width: number;
  height: number;
}

/**
 * The area's size, or undefined until it has been measured: a view draws its shapes only then. The first
 * measurement is taken while the area is still empty; taken with the shapes in it, it would make the browser
 * lay out every shape and label inside the script that draws them, instead of once before the next paint.
 * `present` tells whether the view renders the area at all, so one that appears later is measured too.
 */
export function useAreaSize(ref: RefObject<HTMLElement | null>, present: boolean): Size | undefined {
  const [size, setSize] = useState<Size | undefined>(undefined);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!present || !el) return;
    const take = () => {
      const width = el.clientWidth;
      const height = el.clientHeight;
      setSize((old) => (old && old.width === width && old.height === height ? old : { width, height }));
    };
    take();
    if (typeof ResizeObserver === 'undefined') return;
    // Drawn at once, before the browser paints the resized window: left to a later task, the frame in
    // between would show the old picture.
    const observer = new ResizeObserver(() => flushSync(take));
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref, present]);
  return size;
}
