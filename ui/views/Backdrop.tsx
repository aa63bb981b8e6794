import { useLayoutEffect, useRef, useState } from 'react';
import { paintBackdrop } from './backdrop';

/** The background behind every screen; the CSS gradients stand in until (or where) a canvas can be drawn. */
export function Backdrop() {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [drawn, setDrawn] = useState(false);

  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || typeof ResizeObserver === 'undefined') return;
    const ctx = canvas.getContext('2d', { alpha: false });
    if (!ctx) return;
    // Redrawn at the new size before the frame that shows it, at one canvas pixel per device pixel, so
    // painting it is a plain copy.
    const observer = new ResizeObserver(() => {
      const scale = window.devicePixelRatio || 1;
      const width = Math.round(canvas.clientWidth * scale);
      const height = Math.round(canvas.clientHeight * scale);
      if (!width || !height) return;
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      paintBackdrop(ctx, width, height);
      setDrawn(true);
    });
    observer.observe(canvas);
    return () => observer.disconnect();
  }, []);

  return (
    <div className={`app-backdrop${drawn ? ' app-backdrop--drawn' : ''}`} aria-hidden="true">
      <canvas ref={canvasRef} className="app-backdrop__canvas" />
    </div>
  );
}
