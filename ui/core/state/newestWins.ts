// Answers of overlapping queries for the same value (the start-up disk query and each scan's own) arrive in
// any order; an answer is stored only when no query started later has answered already.

export function newestWins<T>(store: (value: T) => void): () => (value: T) => void {
  let started = 0;
  let stored = 0;
  return () => {
    const mine = ++started;
    return (value: T) => {
      if (mine < stored) return;
      stored = mine;
      store(value);
    };
  };
}
