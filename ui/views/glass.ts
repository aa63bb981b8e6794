// Whether the window's glass is drawn solid: when the desktop asks for less transparency or for more
// contrast, text never sits on what shows through a card. WebKitGTK answers prefers-contrast only from a
// HighContrast GTK theme, so the host also marks a high-contrast desktop (the theme or GNOME's own key) on
// the document element with data-contrast="more", at start and whenever it changes; either way the answer
// is written as data-glass="solid", which the style sheet keys on.

export const SOLID_GLASS_QUERIES = ['(prefers-reduced-transparency: reduce)', '(prefers-contrast: more)'] as const;

export interface GlassEnv {
  doc: Document;
  matchMedia(query: string): MediaQueryList;
}

/** Starts following the desktop's wishes; returns the function that stops it. */
export function followGlass(env: GlassEnv): () => void {
  const root = env.doc.documentElement;
  const queries = SOLID_GLASS_QUERIES.map((q) => env.matchMedia(q));
  const show = () => {
    const solid = root.dataset.contrast === 'more' || queries.some((q) => q.matches);
    if (solid && root.dataset.glass !== 'solid') root.dataset.glass = 'solid';
    else if (!solid && root.dataset.glass !== undefined) delete root.dataset.glass;
  };
  for (const q of queries) q.addEventListener('change', show);
  const observer = new MutationObserver(show);
  observer.observe(root, { attributes: true, attributeFilter: ['data-contrast'] });
  show();
  return () => {
    for (const q of queries) q.removeEventListener('change', show);
    observer.disconnect();
  };
}
