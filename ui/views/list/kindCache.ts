// Kind texts of file extensions for the whole run of the app: each extension is asked for once, never
// stored, never cleared. Lists subscribe so that arriving answers redraw them.

import type { KindEntry } from './flatten';

const cache = new Map<string, KindEntry>();
const listeners = new Set<() => void>();
let version = 0;

export const kindCache: ReadonlyMap<string, KindEntry> = cache;

export function subscribeKinds(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const kindsVersion = () => version;

function store(ext: string, entry: KindEntry): void {
  cache.set(ext, entry);
  version += 1;
  for (const l of listeners) l();
}

/** Asks for every extension not yet known, all at once; a failure stores the fallback text for good. */
export function requestKinds(exts: readonly string[], ask: (ext: string) => Promise<string>, fallback: (ext: string) => string): void {
  for (const ext of exts) {
    if (cache.has(ext)) continue;
    cache.set(ext, { pending: true });
    ask(ext).then(
      (text) => store(ext, text),
      (err) => {
        console.error(`Failed to get extension kind for ${ext}:`, err);
        store(ext, fallback(ext));
      },
    );
  }
}
