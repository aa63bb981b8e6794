// Which paths of an opened saved scan exist on this computer, asked of the back end once per path and kept
// until another tree is shown. File actions on a saved scan are offered only for paths known to exist.

import type { invokeCommand } from '../bridge';
import { logFailure } from '../reporting';

export type PathPresence = ReadonlyMap<string, boolean>;

export interface PathPresenceDeps {
  invoke: typeof invokeCommand;
  get(): PathPresence;
  set(next: PathPresence): void;
}

export interface PathPresenceQueries {
  /** Asks about the paths neither known nor asked about already. */
  request(paths: readonly string[]): void;
  /** Forgets everything; answers still on their way are dropped. */
  reset(): void;
}

export function createPathPresence(deps: PathPresenceDeps): PathPresenceQueries {
  let generation = 0;
  const pending = new Set<string>();
  return {
    request(paths) {
      const known = deps.get();
      const ask = [...new Set(paths)].filter((p) => !known.has(p) && !pending.has(p));
      if (!ask.length) return;
      for (const p of ask) pending.add(p);
      const mine = generation;
      deps.invoke('paths_exist', { paths: ask }).then(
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
