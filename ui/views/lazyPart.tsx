// Screens kept out of the main chunk: fetched when first needed or ahead of time, drawn at once when at hand.
// While a screen's chunk loads, the screen on display stays, so the window never shows a blank stage.

import { createElement, lazy, useEffect, useState, type ComponentType } from 'react';
import { logFailure } from '../core/reporting';

export interface LazyPart<P extends object = object> {
  /** Fetches the chunk once; after a failure the next call tries again. */
  preload(): Promise<unknown>;
  isLoaded(): boolean;
  /** Draws the part; suspends only while its chunk is not at hand. */
  Component: ComponentType<P>;
}

export function lazyPart<P extends object>(load: () => Promise<ComponentType<P>>): LazyPart<P> {
  let loaded: ComponentType<P> | undefined;
  let request: Promise<ComponentType<P>> | undefined;
  const preload = () => {
    request ??= load().then(
      (component) => (loaded = component),
      (err: unknown) => {
        request = undefined;
        throw err;
      },
    );
    return request;
  };
  const Lazy = lazy(async () => ({ default: await preload() }));
  function Component(props: P) {
    return createElement(loaded ?? Lazy, props);
  }
  return { preload, isLoaded: () => loaded !== undefined, Component };
}

/**
 * The key whose screen to draw for `wanted`: itself once its part is loaded (or it has none), else the key drawn
 * before, until the part arrives. A part that fails to load is drawn anyway, so its error surfaces.
 */
export function useShownWhenLoaded<K extends string>(wanted: K, parts: Partial<Record<K, LazyPart>>): K {
  const [last, setLast] = useState(wanted);
  const [failed, setFailed] = useState<K | undefined>(undefined);
  const [, setArrived] = useState(0);
  const part = parts[wanted];
  const ready = !part || part.isLoaded() || failed === wanted;
  if (ready && last !== wanted) setLast(wanted);
  useEffect(() => {
    if (ready || !part) return;
    let live = true;
    part.preload().then(
      () => live && setArrived((n) => n + 1),
      (err: unknown) => {
        logFailure('load a screen', err, true);
        if (live) setFailed(wanted);
      },
    );
    return () => {
      live = false;
    };
  }, [part, ready, wanted]);
  return ready ? wanted : last;
}
