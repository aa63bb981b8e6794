import { afterEach, describe, expect, it } from 'vitest';
import { followGlass, SOLID_GLASS_QUERIES } from './glass';

// Media queries whose answers the test sets, each telling its listeners when it changes.
function fakeMedia(initial: Record<string, boolean> = {}) {
  const lists = new Map<string, MediaQueryList & { set(v: boolean): void }>();
  const matchMedia = (query: string) => {
    let list = lists.get(query);
    if (!list) {
      const target = new EventTarget();
      let matches = initial[query] ?? false;
      list = Object.defineProperties(target, {
        media: { value: query },
        matches: { get: () => matches },
        set: {
          value: (v: boolean) => {
            matches = v;
            target.dispatchEvent(new Event('change'));
          },
        },
      }) as unknown as MediaQueryList & { set(v: boolean): void };
      lists.set(query, list);
    }
    return list;
  };
  return { matchMedia, query: (q: string) => matchMedia(q) as MediaQueryList & { set(v: boolean): void } };
}

const root = document.documentElement;
const glass = () => root.dataset.glass;
const settle = () => Promise.resolve(); // mutation records arrive as a microtask
let stop: (() => void) | undefined;

afterEach(() => {
  stop?.();
  stop = undefined;
  delete root.dataset.contrast;
  delete root.dataset.glass;
});

describe('followGlass', () => {
  const [transparency, contrast] = SOLID_GLASS_QUERIES;

  it.each([
    ['nothing asked for', {}, undefined, undefined],
    ['reduced transparency', { [transparency]: true }, undefined, 'solid'],
    ['more contrast from the media query', { [contrast]: true }, undefined, 'solid'],
    ['high contrast marked by the host', {}, 'more', 'solid'],
    ['a host mark other than "more"', {}, 'normal', undefined],
  ])('at start: %s', (_name, media, hostMark, expected) => {
    if (hostMark) root.dataset.contrast = hostMark;
    stop = followGlass({ doc: document, matchMedia: fakeMedia(media).matchMedia });
    expect(glass()).toBe(expected);
  });

  it('follows the host turning high contrast on and off while the page runs', async () => {
    stop = followGlass({ doc: document, matchMedia: fakeMedia().matchMedia });
    root.dataset.contrast = 'more';
    await settle();
    expect(glass()).toBe('solid');
    delete root.dataset.contrast;
    await settle();
    expect(glass()).toBeUndefined();
  });

  it('stays solid while any one reason holds, and clears when the last goes', async () => {
    const media = fakeMedia();
    stop = followGlass({ doc: document, matchMedia: media.matchMedia });
    media.query(transparency).set(true);
    root.dataset.contrast = 'more';
    await settle();
    media.query(transparency).set(false);
    expect(glass()).toBe('solid');
    delete root.dataset.contrast;
    await settle();
    expect(glass()).toBeUndefined();
    media.query(contrast).set(true);
    expect(glass()).toBe('solid');
  });

  it('lets go of the page once stopped', async () => {
    const media = fakeMedia();
    followGlass({ doc: document, matchMedia: media.matchMedia })();
    media.query(contrast).set(true);
    root.dataset.contrast = 'more';
    await settle();
    expect(glass()).toBeUndefined();
  });
});
