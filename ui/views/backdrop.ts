// The screen's deep background with its indigo and pink glows, drawn once into a canvas at the window's
// size. Drawn by CSS, the two radial gradients were worked out again for every pixel of every repaint (a
// scrolled list repaints all of its area each frame, and the web view paints on the CPU); a canvas is
// copied instead.

export const BACKDROP_COLOR = '#07070c';

export interface Glow {
  /** Centre as fractions of the width and the height. */
  x: number;
  y: number;
  /** Red, green, blue and the opacity at the centre. */
  rgb: readonly [number, number, number];
  alpha: number;
  /** Where it has faded out, as a fraction of the radius. */
  fadeAt: number;
}

/** From the bottom up: the pink glow, then the indigo one over it. */
export const GLOWS: readonly Glow[] = [
  { x: 0.8, y: 0.7, rgb: [236, 72, 153], alpha: 0x1a / 255, fadeAt: 0.45 },
  { x: 0.2, y: 0.3, rgb: [99, 102, 241], alpha: 0x26 / 255, fadeAt: 0.4 },
];

/** The radius of a circle centred at (x, y) that reaches the farthest corner of a width × height box. */
export function farthestCorner(x: number, y: number, width: number, height: number): number {
  return Math.hypot(Math.max(x, width - x), Math.max(y, height - y));
}

/** Paints the background over a `width` × `height` context. */
export function paintBackdrop(ctx: CanvasRenderingContext2D, width: number, height: number): void {
  ctx.fillStyle = BACKDROP_COLOR;
  ctx.fillRect(0, 0, width, height);
  for (const glow of GLOWS) {
    const cx = glow.x * width;
    const cy = glow.y * height;
    const gradient = ctx.createRadialGradient(cx, cy, 0, cx, cy, farthestCorner(cx, cy, width, height));
    const [r, g, b] = glow.rgb;
    gradient.addColorStop(0, `rgba(${r}, ${g}, ${b}, ${glow.alpha})`);
    // The same colour fully transparent: the fade looks the same whether the stops blend premultiplied or not.
    gradient.addColorStop(glow.fadeAt, `rgba(${r}, ${g}, ${b}, 0)`);
    ctx.fillStyle = gradient;
    ctx.fillRect(0, 0, width, height);
  }
}
