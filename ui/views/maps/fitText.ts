// One-line labels cut with an ellipsis to a pixel width, for text drawn in SVG (which cannot ellipsize).
// Cuts fall between grapheme clusters, so emoji and combining marks are never split.

export type Measure = (text: string) => number;

const segmenter = typeof Intl !== 'undefined' && 'Segmenter' in Intl ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : undefined;

function graphemes(text: string): string[] {
  return segmenter ? Array.from(segmenter.segment(text), (s) => s.segment) : Array.from(text);
}

// Fitted labels per measuring function: redrawing a map at a size it had before fits nothing again.
let fitted = new WeakMap<Measure, Map<string, string>>();

/** The longest prefix of `text` plus "…" that fits `max`; the whole text when it fits; "" when not even "…" fits. */
export function fitText(text: string, max: number, measure: Measure): string {
  let cache = fitted.get(measure);
  if (!cache) fitted.set(measure, (cache = new Map()));
  const key = `${max}\u0000${text}`;
  let fit = cache.get(key);
  if (fit === undefined) {
    if (cache.size > 5000) cache.clear();
    fit = fitUncached(text, max, measure);
    cache.set(key, fit);
  }
  return fit;
}

function fitUncached(text: string, max: number, measure: Measure): string {
  if (measure(text) <= max) return text;
  const parts = graphemes(text);
  let lo = 0;
  let hi = parts.length;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (measure(parts.slice(0, mid).join('') + '…') <= max) lo = mid;
    else hi = mid - 1;
  }
  if (lo === 0) return measure('…') <= max ? '…' : '';
  return parts.slice(0, lo).join('').trimEnd() + '…';
}

const caches = new Map<string, Map<string, number>>();
let context: CanvasRenderingContext2D | null | undefined;

/** A measuring function for a CSS font, cached per text; a rough estimate where no canvas exists. */
export function measurer(font: string, fallbackCharWidth: number): Measure {
  let cache = caches.get(font);
  if (!cache) caches.set(font, (cache = new Map()));
  const c = cache;
  return (text) => {
    let w = c.get(text);
    if (w === undefined) {
      if (context === undefined) {
        try {
          // jsdom has no canvas; it would only log that it is missing.
          const jsdom = typeof navigator !== 'undefined' && /jsdom/.test(navigator.userAgent);
          context = typeof document !== 'undefined' && !jsdom ? document.createElement('canvas').getContext('2d') : null;
        } catch {
          context = null;
        }
      }
      if (context) {
        context.font = font;
        w = context.measureText(text).width;
      } else {
        w = graphemes(text).length * fallbackCharWidth;
      }
      if (c.size > 5000) c.clear();
      c.set(text, w);
    }
    return w;
  };
}

/** Forget measured widths, e.g. once the web fonts have loaded. */
export function clearMeasurements(): void {
  caches.clear();
  fitted = new WeakMap();
}
