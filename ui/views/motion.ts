// When the endless loops of the window (glows, turning rings, pulses, spinners) may move. The answer is
// written on the document element, and the style sheets pause the loops by it, so a paused loop resumes
// where it was:
//   data-window="away"   the window is hidden, minimised or not focused: every loop stops;
//   data-decor="rest"    the page is drawn without a GPU and nobody has touched it for a while: the
//                        decorative loops stop (spinners, which show work going on, keep turning).
// Without a GPU every frame of a loop is painted on the CPU, glow and glass beneath it included, which cost
// the window a tenth of a core or more while it sat still; with a GPU the loops run whenever the window is
// in front. The host marks a page drawn without a GPU with data-rendering="software".

export const REST_AFTER_MS = 5000;
/** Without a GPU, spinners turn in this many steps a second rather than at every frame the page can draw. */
export const SPINNER_STEPS_PER_S = 10;
// theme.css names the same elements where it takes their animation away without a GPU.
export const SPINNERS = '.scanning-status svg, .list-row__spinner, .update-icon--spin, .dup-spin, .settings-spin';

export interface MotionEnv {
  doc: Document;
  win: Window;
  now(): number;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(id: unknown): void;
  /** The part of the page whose new elements count as input (a new screen, a dialog, a menu). */
  watched?: Node;
  restAfterMs?: number;
}

const MIN_PERIOD_MS = 50;

/** The first of a computed animation-duration list ("1.5s", "200ms, 1s") in milliseconds; NaN if none. */
export function periodMs(duration: string | undefined): number {
  const m = /^\s*([\d.]+)(ms|s)\b/.exec(duration ?? '');
  if (!m) return NaN;
  return Number(m[1]) * (m[2] === 's' ? 1000 : 1);
}

const INPUT_EVENTS = ['pointermove', 'pointerdown', 'keydown', 'wheel', 'touchstart'] as const;

/** Starts following the window and the input; returns the function that stops it. */
export function followMotion(env: MotionEnv): () => void {
  const { doc, win } = env;
  const root = doc.documentElement;
  const restAfter = env.restAfterMs ?? REST_AFTER_MS;
  const software = () => root.dataset.rendering === 'software';
  let lastInput = env.now();
  let timer: unknown;

  const setAttr = (name: 'window' | 'decor', value: string | undefined) => {
    if (root.dataset[name] === value) return;
    if (value === undefined) delete root.dataset[name];
    else root.dataset[name] = value;
  };

  const showWindowState = () => setAttr('window', doc.visibilityState === 'hidden' || !doc.hasFocus() ? 'away' : undefined);

  // One timer at most, set for the moment the decorative loops may come to rest.
  const armRest = () => {
    if (timer !== undefined || !software()) return;
    timer = env.setTimer(
      () => {
        timer = undefined;
        const quiet = env.now() - lastInput;
        if (quiet >= restAfter) setAttr('decor', 'rest');
        else armRest();
      },
      Math.max(0, restAfter - (env.now() - lastInput)),
    );
  };

  // Spinners without a GPU: the page turns them itself, SPINNER_STEPS_PER_S times a second, so a turning
  // icon costs a few repaints a second instead of one per frame (a scan's worth of frames took CPU from the
  // walk beside it). The style sheet gives them no animation here, only its length, which sets the speed:
  // holding and moving their animations instead made WebKit keep each one after its spinner was gone.
  // While the window is away they are not moved at all.
  let stepper: unknown;
  let lastStep = 0;
  const turns = new WeakMap<Element, number>();
  const step = () => {
    stepper = undefined;
    const spinners = Array.from(doc.querySelectorAll<HTMLElement | SVGElement>(SPINNERS));
    if (spinners.length === 0) return;
    const now = env.now();
    const moved = root.dataset.window === 'away' ? 0 : now - lastStep;
    lastStep = now;
    for (const el of spinners) {
      const period = periodMs(win.getComputedStyle(el).animationDuration);
      // No length (the styles not in yet) or next to none (reduced motion): it stays still.
      if (!(period >= MIN_PERIOD_MS)) continue;
      const turn = ((turns.get(el) ?? 0) + moved / period) % 1;
      turns.set(el, turn);
      el.style.transform = `rotate(${(turn * 360).toFixed(1)}deg)`;
    }
    stepper = env.setTimer(step, 1000 / SPINNER_STEPS_PER_S);
  };
  const startStepper = () => {
    if (stepper !== undefined || !software()) return;
    lastStep = env.now();
    step();
  };

  const onInput = () => {
    lastInput = env.now();
    setAttr('decor', undefined);
    armRest();
  };

  const onWindow = () => {
    showWindowState();
    // Coming back to the window is input: the loops resume, and rest again only after a while.
    if (root.dataset.window !== 'away') onInput();
  };

  for (const type of INPUT_EVENTS) win.addEventListener(type, onInput, { capture: true, passive: true });
  win.addEventListener('focus', onWindow);
  win.addEventListener('blur', onWindow);
  doc.addEventListener('visibilitychange', onWindow);

  // Elements coming or going (a new screen, a dialog, a hover card) wake the loops; text and attribute
  // changes, such as the scan's progress, do not.
  const observer =
    env.watched && typeof MutationObserver !== 'undefined'
      ? new MutationObserver((records) => {
          const changed = (nodes: NodeList) => Array.from(nodes).some((n) => n.nodeType === 1);
          if (records.some((r) => changed(r.addedNodes) || changed(r.removedNodes))) {
            onInput();
            startStepper();
          }
        })
      : undefined;
  if (observer && env.watched) observer.observe(env.watched, { childList: true, subtree: true });

  showWindowState();
  armRest();
  startStepper();

  return () => {
    for (const type of INPUT_EVENTS) win.removeEventListener(type, onInput, { capture: true });
    win.removeEventListener('focus', onWindow);
    win.removeEventListener('blur', onWindow);
    doc.removeEventListener('visibilitychange', onWindow);
    observer?.disconnect();
    if (timer !== undefined) env.clearTimer(timer);
    if (stepper !== undefined) env.clearTimer(stepper);
    timer = undefined;
    stepper = undefined;
  };
}
