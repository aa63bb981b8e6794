import { act, render, screen } from '@testing-library/react';
import { Suspense, type ComponentType } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../test/fakeBackend';
import { lazyPart, useShownWhenLoaded, type LazyPart } from './lazyPart';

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
    const chunk = deferred<ComponentType>();
    const b = lazyPart(() => chunk.promise);
    const show = renderStage(b);
    show('b');
    expect(screen.getByText('screen a')).toBeTruthy();
    await act(async () => chunk.resolve(B));
    expect(screen.getByText('screen b')).toBeTruthy();
    show('a');
    show('b');
    expect(screen.getByText('screen b')).toBeTruthy();
    expect(screen.queryByText('blank')).toBeNull();
  });

  it('draw a screen whose chunk failed, which fetches it again', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const first = deferred<ComponentType>();
    const load = vi.fn<() => Promise<ComponentType>>().mockReturnValueOnce(first.promise).mockResolvedValue(B);
    const show = renderStage(lazyPart(load));
    show('b');
    await act(async () => first.reject(new Error('gone')));
    expect(error).toHaveBeenCalledWith('Failed to load a screen:', expect.any(Error));
    expect(await screen.findByText('screen b')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
  });
});
