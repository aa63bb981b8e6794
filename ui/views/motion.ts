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
const SPINNERS = '.scanning-status svg, .list-row__spinner, .update-icon--spin, .dup-spin, .settings-spin';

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

  // Spinners without a GPU: their animations are held and moved on by hand, SPINNER_STEPS_PER_S times a
  // second, so a turning icon costs a few repaints a second instead of one per frame (a scan's worth of
  // frames took CPU from the walk beside it). While the window is away they are not moved at all.
  let stepper: unknown;
  let lastStep = 0;
  const step = () => {
    stepper = undefined;
    const spinners = Array.from(doc.querySelectorAll(SPINNERS));
    if (spinners.length === 0) return;
    // A spinner just added may have no animation yet (WebKit makes it at the next style pass): the next
    // step takes it.
    const animations = spinners.flatMap((el) => (typeof el.getAnimations === 'function' ? el.getAnimations() : []));
    const now = env.now();
    const moved = root.dataset.window === 'away' ? 0 : now - lastStep;
    lastStep = now;
    for (const a of animations) {
      if (a.playState === 'running') a.pause();
      a.currentTime = Number(a.currentTime ?? 0) + moved;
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
