import { act, render, screen } from '@testing-library/react';
import { Suspense, type ComponentType } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { lazyPart, useShownWhenLoaded, type LazyPart } from './lazyPart';

function gate<T>() {
  let open!: (value: T) => void;
  let fail!: (err: unknown) => void;
  const promise = new Promise<T>((resolve, reject) => {
    open = resolve;
    fail = reject;
  });
  return { promise, open, fail };
}

const B: ComponentType = () => <span>screen b</span>;

function Stage({ wanted, b }: { wanted: 'a' | 'b'; b: LazyPart }) {
  const shown = useShownWhenLoaded(wanted, { b });
  return shown === 'b' ? <b.Component /> : <span>screen a</span>;
}

function renderStage(b: LazyPart) {
  const view = render(
    <Suspense fallback={<span>blank</span>}>
      <Stage wanted="a" b={b} />
    </Suspense>,
  );
  const show = (wanted: 'a' | 'b') =>
    view.rerender(
      <Suspense fallback={<span>blank</span>}>
        <Stage wanted={wanted} b={b} />
      </Suspense>,
    );
  return show;
}

describe('lazy screens', () => {
  it('fetch a chunk once, and again after a failure', async () => {
    const load = vi.fn<() => Promise<ComponentType>>().mockRejectedValueOnce(new Error('gone')).mockResolvedValue(B);
    const part = lazyPart(load);
    await expect(part.preload()).rejects.toThrow('gone');
    expect(part.isLoaded()).toBe(false);
    await Promise.all([part.preload(), part.preload()]);
    expect(load).toHaveBeenCalledTimes(2);
    expect(part.isLoaded()).toBe(true);
  });

  it('keep the screen on display until the next one has arrived, and draw a loaded one at once', async () => {
    const chunk = gate<ComponentType>();
    const b = lazyPart(() => chunk.promise);
    const show = renderStage(b);
    show('b');
    expect(screen.getByText('screen a')).toBeTruthy();
    await act(async () => chunk.open(B));
    expect(screen.getByText('screen b')).toBeTruthy();
    show('a');
    show('b');
    expect(screen.getByText('screen b')).toBeTruthy();
    expect(screen.queryByText('blank')).toBeNull();
  });

  it('draw a screen whose chunk failed, which fetches it again', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const first = gate<ComponentType>();
    const load = vi.fn<() => Promise<ComponentType>>().mockReturnValueOnce(first.promise).mockResolvedValue(B);
    const show = renderStage(lazyPart(load));
    show('b');
    await act(async () => first.fail(new Error('gone')));
    expect(error).toHaveBeenCalledWith('Failed to load a screen:', expect.any(Error));
    expect(await screen.findByText('screen b')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
  });
});
