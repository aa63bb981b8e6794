import { afterEach, describe, expect, it } from 'vitest';
import { followMotion } from './motion';

// A hand-driven clock and timer queue, and a document whose focus and visibility the test sets.
function setUp({ software = true, focused = true } = {}) {
  let clock = 0;
  let timers: { at: number; run: () => void; id: number }[] = [];
  let nextId = 1;
  let hasFocus = focused;
  let visibility: DocumentVisibilityState = 'visible';
  const root = document.documentElement;
  if (software) root.dataset.rendering = 'software';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
  document.hasFocus = () => hasFocus;
  const watched = document.createElement('div');
  document.body.append(watched);
  const stop = followMotion({
    doc: document,
    win: window,
    now: () => clock,
    setTimer: (run, ms) => {
      timers.push({ at: clock + ms, run, id: nextId });
      return nextId++;
    },
    clearTimer: (id) => (timers = timers.filter((t) => t.id !== id)),
    watched,
    restAfterMs: 5000,
  });
  const advance = async (ms: number) => {
    const end = clock + ms;
    for (;;) {
      const due = timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at)[0];
      if (!due) break;
      timers = timers.filter((t) => t !== due);
      clock = due.at;
      due.run();
    }
    clock = end;
    await Promise.resolve(); // mutation records are delivered as a microtask
  };
  const state = () => ({ window: root.dataset.window, decor: root.dataset.decor });
  return {
    stop,
    advance,
    state,
    watched,
    pendingTimers: () => timers.length,
    focus(value: boolean) {
      hasFocus = value;
      window.dispatchEvent(new Event(value ? 'focus' : 'blur'));
    },
    hide(value: boolean) {
      visibility = value ? 'hidden' : 'visible';
      document.dispatchEvent(new Event('visibilitychange'));
    },
  };
}

let current: ReturnType<typeof setUp> | undefined;
afterEach(() => {
  current?.stop();
  current?.watched.remove();
  current = undefined;
  for (const key of ['rendering', 'window', 'decor']) delete document.documentElement.dataset[key];
});

// A running CSS animation as the stepper sees it.
function fakeAnimation() {
  return {
    playState: 'running',
    currentTime: 0 as number | null,
    pause() {
      this.playState = 'paused';
    },
  };
}

describe('followMotion', () => {
  it('without a GPU, lets the decorative loops rest five seconds after the last input, and input wakes them', async () => {
    const m = (current = setUp());
    await m.advance(4999);
    expect(m.state().decor).toBeUndefined();
    window.dispatchEvent(new Event('pointermove'));
    await m.advance(4999);
    expect(m.state().decor).toBeUndefined();
    await m.advance(1);
    expect(m.state().decor).toBe('rest');
    expect(m.pendingTimers()).toBe(0);

    window.dispatchEvent(new Event('keydown'));
    expect(m.state().decor).toBeUndefined();
    await m.advance(5000);
    expect(m.state().decor).toBe('rest');
  });

  it('a new element on the page wakes the loops; a changed text, such as progress, does not', async () => {
    const m = (current = setUp());
    const counter = document.createElement('span');
    counter.textContent = '1';
    m.watched.append(counter);
    await m.advance(0);
    await m.advance(5000);
    expect(m.state().decor).toBe('rest');

    counter.firstChild!.nodeValue = '2';
    counter.style.width = '50%';
    await m.advance(0);
    expect(m.state().decor).toBe('rest');

    m.watched.append(document.createElement('div'));
    await m.advance(0);
    expect(m.state().decor).toBeUndefined();
  });

  it('with a GPU the decorative loops never rest', async () => {
    const m = (current = setUp({ software: false }));
    await m.advance(60000);
    expect(m.state()).toEqual({ window: undefined, decor: undefined });
    expect(m.pendingTimers()).toBe(0);
  });

  it.each([
    ['unfocused', (m: ReturnType<typeof setUp>, away: boolean) => m.focus(!away)],
    ['hidden', (m: ReturnType<typeof setUp>, away: boolean) => m.hide(away)],
  ])('every loop stops while the window is %s, and coming back counts as input', async (_, setAway) => {
    const m = (current = setUp());
    await m.advance(6000);
    expect(m.state()).toEqual({ window: undefined, decor: 'rest' });
    setAway(m, true);
    expect(m.state().window).toBe('away');
    setAway(m, false);
    expect(m.state()).toEqual({ window: undefined, decor: undefined });
  });

  it('a window opened without focus starts away', () => {
    current = setUp({ focused: false });
    expect(current.state().window).toBe('away');
  });

  it('without a GPU, a spinner is held and moved on in steps, and not at all while the window is away', async () => {
    const m = (current = setUp());
    const spinner = document.createElement('div');
    spinner.className = 'dup-spin';
    const anim = fakeAnimation();
    spinner.getAnimations = () => [anim as unknown as Animation];
    m.watched.append(spinner);
    await m.advance(0);
    expect(anim.playState).toBe('paused');
    await m.advance(1000);
    expect(anim.currentTime).toBe(1000);
    m.focus(false);
    await m.advance(1000);
    expect(anim.currentTime).toBe(1000);
    m.focus(true);
    await m.advance(500);
    expect(anim.currentTime).toBe(1500);
    spinner.remove();
    await m.advance(1000);
    expect(m.pendingTimers()).toBe(1); // only the rest timer
  });

  it('without a GPU, a spinner whose animation starts after it appears is still held in steps', async () => {
    const m = (current = setUp());
    const spinner = document.createElement('div');
    spinner.className = 'dup-spin';
    const anim = fakeAnimation();
    let styled = false;
    spinner.getAnimations = () => (styled ? [anim as unknown as Animation] : []);
    m.watched.append(spinner);
    await m.advance(0);
    styled = true;
    await m.advance(1000);
    expect(anim.playState).toBe('paused');
  });
});
