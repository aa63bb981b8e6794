// The treemap's cells, built straight into an SVG group: one group per cell holding its box and the texts
// that fit. A folder shows up to 150 cells, each a handful of elements; built here they cost a fraction of
// mounting them as components one element at a time, and a redraw at a new size builds them afresh in one go.
// Pointer handling stays with the view: every cell carries its index in `data-index`.

import { displayName, formatSize, itemLabel } from '../format';
import { schemeFor } from '../theme';
import { fitText, measurer } from '../maps/fitText';
import { snapRect } from '../maps/pixels';
import { cellTexts, drawnRect, type Cell, type Rect } from './squarify';

const SVG = 'http://www.w3.org/2000/svg';
const LABEL_FONT = "600 12px 'Plus Jakarta Sans', sans-serif";
const SIZE_FONT = "10.4px 'Space Grotesk', monospace";
const measureLabel = measurer(LABEL_FONT, 7);
const measureSize = measurer(SIZE_FONT, 6);
const LABEL_LINE = 14.4;
const SIZE_LINE = 12.48;

/** What one cell shows: its box snapped to device pixels, and the fitted texts with their baselines. */
export interface CellPicture {
  name: string;
  box: Rect;
  shape: Rect;
  fill: string;
  stroke: string;
  label?: { text: string; x: number; y: number };
  size?: { text: string; x: number; y: number };
}

/** The texts follow the cell-size rules, cut with an ellipsis to the box's inner width. */
export function cellPicture(cell: Cell, dpr: number): CellPicture {
  const { entry } = cell;
  const node = entry.node;
  const box = drawnRect(cell);
  const scheme = schemeFor(node);
  const fits = cellTexts(box.w, box.h, node.is_dir);
  const inner = box.w - 16;
  const bottom = box.y + box.h - 6;
  const name = displayName(node);
  const label = fits.label ? fitText(name, inner, measureLabel) : '';
  const size = fits.size ? fitText(formatSize(entry.actualSize), inner, measureSize) : '';
  const labelCentre = (fits.size ? bottom - SIZE_LINE - 1 : bottom) - LABEL_LINE / 2;
  return {
    name,
    box,
    shape: snapRect(box, dpr, 1),
    fill: scheme.bg,
    stroke: scheme.border,
    label: label ? { text: label, x: box.x + 8, y: labelCentre } : undefined,
    size: size ? { text: size, x: box.x + 8, y: bottom - SIZE_LINE / 2 } : undefined,
  };
}

function element(tag: string, attrs: Record<string, string | number>): SVGElement {
  const el = document.createElementNS(SVG, tag) as SVGElement;
  for (const key in attrs) el.setAttribute(key, String(attrs[key]));
  return el;
}

// The cell's name says all of it to assistive technology; the fitted, maybe cut, texts are for the eye.
function textLine(className: string, line: { text: string; x: number; y: number }): SVGElement {
  const t = element('text', { class: className, x: line.x, y: line.y, 'dominant-baseline': 'central', 'aria-hidden': 'true' });
  t.append(line.text);
  return t;
}

/**
 * Replaces the layer's content with one group per cell, in the cells' order. Each cell is an option of the
 * layer's list for assistive technology, named by its item, size and share of `total`, and a tab stop.
 */
export function drawCells(layer: SVGGElement, cells: readonly Cell[], dpr: number, total = 0): void {
  const out = document.createDocumentFragment();
  cells.forEach((cell, index) => {
    const pic = cellPicture(cell, dpr);
    const g = element('g', {
      class: cell.entry.aggregate ? 'tm-cell tm-cell--aggregate' : 'tm-cell',
      'data-index': index,
      'data-testid': 'treemap-cell',
      'data-path': cell.entry.node.path,
      'data-name': pic.name,
      'data-rect': `${cell.x},${cell.y},${cell.w},${cell.h}`,
      role: 'presentation',
    });
    const { shape } = pic;
    // The box is the option, so its name is all it says: the texts beside it are cut to fit.
    g.append(
      element('rect', {
        x: shape.x,
        y: shape.y,
        width: shape.w,
        height: shape.h,
        rx: 6,
        fill: pic.fill,
        stroke: pic.stroke,
        'stroke-width': 1,
        role: 'option',
        tabindex: 0,
        'aria-selected': 'false',
        'aria-label': itemLabel(cell.entry.node, cell.entry.actualSize, total),
      }),
    );
    if (pic.label) {
      const label = textLine('tm-label', pic.label);
      // The whole name where the label is cut.
      const title = element('title', {});
      title.append(pic.name);
      label.prepend(title);
      g.append(label);
    }
    if (pic.size) g.append(textLine('tm-size', pic.size));
    out.append(g);
  });
  layer.replaceChildren(out);
}

/** Tells assistive technology which cells are selected (the rings draw it for the eye). */
export function markSelected(layer: SVGGElement, selected: ReadonlySet<string>): void {
  for (const el of layer.children) el.firstElementChild?.setAttribute('aria-selected', String(selected.has(el.getAttribute('data-path') ?? '')));
}

/** Gives the hover look to the cell at `index` alone (none for undefined). */
export function markHovered(layer: SVGGElement, index: number | undefined): void {
  for (const el of layer.querySelectorAll('.tm-cell.is-hovered')) el.classList.remove('is-hovered');
  if (index !== undefined) layer.children[index]?.classList.add('is-hovered');
}
