import { afterEach, describe, expect, it } from 'vitest';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { followMotion, periodMs, SPINNERS } from './motion';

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

// A spinner put on the watched part of the page, with its animation's length if given.
function addSpinner(m: ReturnType<typeof setUp>, duration?: string) {
  const spinner = document.createElement('div');
  spinner.className = 'dup-spin';
  if (duration) spinner.style.animationDuration = duration;
  m.watched.append(spinner);
  return spinner;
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

  it("without a GPU, a spinner is turned in steps at its animation's speed, and not at all while the window is away", async () => {
    const m = (current = setUp());
    const spinner = addSpinner(m, '2s');
    await m.advance(0);
    expect(spinner.style.transform).toBe('rotate(0.0deg)');
    await m.advance(500);
    expect(spinner.style.transform).toBe('rotate(90.0deg)');
    m.focus(false);
    await m.advance(1000);
    expect(spinner.style.transform).toBe('rotate(90.0deg)');
    m.focus(true);
    await m.advance(1700);
    expect(spinner.style.transform).toBe('rotate(36.0deg)'); // past a whole turn
    spinner.remove();
    await m.advance(1000);
    expect(m.pendingTimers()).toBe(1); // only the rest timer
  });

  it('without a GPU, a spinner without a length yet, or with next to none (reduced motion), stays still until it has one', async () => {
    const m = (current = setUp());
    const spinner = addSpinner(m);
    await m.advance(1000);
    expect(spinner.style.transform).toBe('');
    spinner.style.animationDuration = '1ms';
    await m.advance(1000);
    expect(spinner.style.transform).toBe('');
    spinner.style.animationDuration = '1s';
    await m.advance(250);
    expect(spinner.style.transform).not.toBe('');
  });

  it('with a GPU, spinners are left to their animations', async () => {
    const m = (current = setUp({ software: false }));
    const spinner = addSpinner(m, '1s');
    await m.advance(1000);
    expect(spinner.style.transform).toBe('');
  });

  it.each([
    ['1.5s', 1500],
    ['200ms, 1s', 200],
    ['0s', 0],
    ['', NaN],
    [undefined, NaN],
  ])('reads the animation length %j as %d ms', (text, ms) => {
    expect(periodMs(text)).toBe(ms);
  });
});

// The selectors of theme.css's software-only rule that sets `declaration` first, as a sorted list.
const here = dirname(fileURLToPath(import.meta.url));
function softwareRule(css: string, declaration: string): string[] | undefined {
  const escaped = declaration.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const rule = new RegExp(`html\\[data-rendering='software'\\] :is\\(([^)]*)\\) \\{\\s*${escaped}`).exec(css);
  return rule?.[1]
    .split(',')
    .map((s) => s.trim())
    .sort();
}

describe('the spinners the stepper turns', () => {
  it('are the ones the style sheet takes the animation from without a GPU', () => {
    const themeCss = readFileSync(join(here, 'theme.css'), 'utf8');
    const spinners = SPINNERS.split(',')
      .map((s) => s.trim())
      .sort();
    expect(softwareRule(themeCss, 'animation-name: none !important;')).toEqual(spinners);
  });
});

describe('the entrances drawn without a GPU', () => {
  const sheets = (dir: string): string[] =>
    readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
      if (e.isDirectory()) return ['node_modules', 'dist'].includes(e.name) ? [] : sheets(join(dir, e.name));
      return e.name.endsWith('.css') ? [readFileSync(join(dir, e.name), 'utf8')] : [];
    });

  it('leave out every keyframed scale, which would keep glyphs for each step', () => {
    const css = sheets(join(here, '..'))
      .join('\n')
      .replace(/\/\*[\s\S]*?\*\//g, '');
    const scaling = new Set([...css.matchAll(/@keyframes\s+([\w-]+)\s*\{((?:[^{}]*\{[^{}]*\})*)[^{}]*\}/g)].filter((m) => /scale/.test(m[2])).map((m) => m[1]));
    // Every rule that runs one of them, by its selector.
    const users = [...css.replace(/@keyframes[^{]*\{(?:[^{}]*\{[^{}]*\})*[^{}]*\}/g, '').matchAll(/([^{}]+)\{([^{}]*)\}/g)]
      .filter((m) => [...scaling].some((name) => new RegExp(`animation(-name)?:[^;]*\\b${name}\\b`).test(m[2])))
      .map((m) => m[1].trim());
    const overridden = softwareRule(css, 'animation-name: fade-in;');
    expect(scaling.size).toBeGreaterThan(0);
    expect(overridden).toBeDefined();
    expect(users.filter((selector) => !overridden!.includes(selector))).toEqual([]);
  });
});
