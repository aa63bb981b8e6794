import { describe, expect, it } from 'vitest';
import { fileNode } from '../../test/fakeBackend';
import { drawCells, markHovered } from './cellLayer';
import type { Cell } from './squarify';

const SVG = 'http://www.w3.org/2000/svg';

function cell(name: string, x: number, y: number, w: number, h: number, aggregate = false): Cell {
  const node = fileNode({ name, path: `/r/${name}`, size: 1_500_000, file_type: 'Video' });
  return { entry: { node, size: 1_500_000, actualSize: 1_500_000, aggregate }, x, y, w, h };
}

function layer(): SVGGElement {
  const svg = document.createElementNS(SVG, 'svg');
  const g = document.createElementNS(SVG, 'g');
  svg.append(g);
  document.body.append(svg);
  return g;
}

const texts = (g: Element) => [...g.querySelectorAll('text')].map((t) => `${t.getAttribute('class')}:${t.lastChild?.textContent}`);

describe('the cell layer', () => {
  it('draws one group per cell, in order, with the texts its size allows', () => {
    const g = layer();
    const cells = [
      cell('big.mkv', 0, 0, 300, 200),
      cell('label-only.mkv', 300, 0, 200, 40),
      cell('tiny.mkv', 500, 0, 40, 40),
      cell('a-very-long-name-that-cannot-fit.mkv', 540, 0, 90, 100),
      cell('12 others', 630, 0, 100, 100, true),
    ];
    drawCells(g, cells, 2);
    const groups = [...g.children];
    expect(groups.map((e) => [e.getAttribute('data-index'), e.getAttribute('data-path'), e.getAttribute('data-testid')])).toEqual(cells.map((c, i) => [String(i), c.entry.node.path, 'treemap-cell']));
    expect(groups[0].getAttribute('data-rect')).toBe('0,0,300,200');
    // Drawn 1 px inside the cell, snapped to device pixels and inset by half the stroke.
    expect(['x', 'y', 'width', 'height'].map((a) => groups[0].querySelector('rect')!.getAttribute(a))).toEqual(['1.5', '1.5', '297', '197']);
    expect(texts(groups[0])).toEqual(['tm-label:big.mkv', 'tm-size:1.5\u00a0MB']);
    expect(texts(groups[1])).toEqual(['tm-label:label-only.mkv']);
    expect(texts(groups[2])).toEqual([]);
    const cut = texts(groups[3])[0];
    expect(cut).toMatch(/^tm-label:a-very.*…$/);
    // The whole name goes with a cut label.
    expect(groups[3].querySelector('title')!.textContent).toBe('a-very-long-name-that-cannot-fit.mkv');
    expect(groups[4].getAttribute('class')).toBe('tm-cell tm-cell--aggregate');
  });

  it('redraws in place and keeps the hover look on one cell at a time', () => {
    const g = layer();
    drawCells(g, [cell('a', 0, 0, 100, 100), cell('b', 100, 0, 100, 100)], 1);
    markHovered(g, 1);
    markHovered(g, 0);
    expect([...g.querySelectorAll('.is-hovered')].map((e) => e.getAttribute('data-path'))).toEqual(['/r/a']);
    drawCells(g, [cell('c', 0, 0, 50, 50)], 1);
    expect([...g.children].map((e) => e.getAttribute('data-path'))).toEqual(['/r/c']);
    markHovered(g, 3);
    markHovered(g, undefined);
    expect(g.querySelectorAll('.is-hovered')).toHaveLength(0);
  });
});
