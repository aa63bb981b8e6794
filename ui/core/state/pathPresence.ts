// Which paths of an opened saved scan exist on this computer, asked of the back end once per path and kept
// until another tree is shown. File actions on a saved scan are offered only for paths known to exist.

import type { invokeCommand } from '../bridge';
import { logFailure } from '../reporting';
import { bytesOf, pathsArgs, type ItemRef } from './itemPaths';

export type PathPresence = ReadonlyMap<string, boolean>;

export interface PathPresenceDeps {
  invoke: typeof invokeCommand;
  get(): PathPresence;
  set(next: PathPresence): void;
}

export interface PathPresenceQueries {
  /** Asks about the paths neither known nor asked about already; an item's bytes go with its path. */
  request(items: readonly (string | ItemRef)[]): void;
  /** Forgets everything; answers still on their way are dropped. */
  reset(): void;
}

export function createPathPresence(deps: PathPresenceDeps): PathPresenceQueries {
  let generation = 0;
  const pending = new Set<string>();
  return {
    request(items) {
      const known = deps.get();
      const refs = new Map<string, ItemRef>();
      for (const i of items) {
        const ref = typeof i === 'string' ? { path: i } : i;
        if (!refs.has(ref.path)) refs.set(ref.path, ref);
      }
      const ask = [...refs.keys()].filter((p) => !known.has(p) && !pending.has(p));
      if (!ask.length) return;
      for (const p of ask) pending.add(p);
      const mine = generation;
      deps.invoke('paths_exist', pathsArgs(ask, bytesOf(ask.map((p) => refs.get(p)!)))).then(
        (answer) => {
          if (mine !== generation) return;
          for (const p of ask) pending.delete(p);
          const next = new Map(deps.get());
          // A short or malformed answer leaves the rest unavailable rather than guessed.
          ask.forEach((p, i) => next.set(p, Array.isArray(answer) && answer[i] === true));
          deps.set(next);
        },
        (err) => {
          if (mine !== generation) return;
          for (const p of ask) pending.delete(p);
          logFailure('check whether paths exist', err);
        },
      );
    },
    reset() {
      generation += 1;
      pending.clear();
      if (deps.get().size) deps.set(new Map());
    },
  };
}

/** The rule the action table applies on a saved scan: only a path known to exist may be acted on. */
export const presentIn =
  (presence: PathPresence) =>
  (path: string): boolean =>
    presence.get(path) === true;
