// The treemap: one cell per child of the current folder, squarified, drawn as SVG (crisp at any pixel ratio,
// one element per cell for the pointer and for tests). Geometry comes from squarify.ts.

import { memo, useMemo, useRef } from 'react';
import { getLanguage, translate } from '../../i18n';
import type { FileNode } from '../../core/types';
import { BreadcrumbBar, ItemHoverCard } from '../chrome';
import { FolderIcon } from '../icons';
import { displayName, formatSize } from '../format';
import { schemeFor } from '../theme';
import { fitText, measurer } from '../maps/fitText';
import type { MapViewProps } from '../maps/mapView';
import { useAreaSize } from '../maps/useAreaSize';
import { useMapPointer } from '../maps/useMapPointer';
import { ViewContextMenu } from '../maps/ViewContextMenu';
import { snapRect } from '../maps/pixels';
import { cardPosition, cellTexts, displayEntries, drawnRect, layoutSquarified, type Cell } from './squarify';
import '../maps/maps.css';

const LABEL_FONT = "600 12px 'Plus Jakarta Sans', sans-serif";
const SIZE_FONT = "10.4px 'Space Grotesk', monospace";
const measureLabel = measurer(LABEL_FONT, 7);
const measureSize = measurer(SIZE_FONT, 6);
const LABEL_LINE = 14.4;
const NO_AREA = { width: 0, height: 0 };
const SIZE_LINE = 12.48;

interface CellProps {
  cell: Cell;
  index: number;
  hovered: boolean;
  dpr: number;
}

const TreemapCell = memo(function TreemapCell({ cell, index, hovered, dpr }: CellProps) {
  const { entry } = cell;
  const node = entry.node;
  const box = drawnRect(cell);
  const scheme = schemeFor(node);
  const fits = cellTexts(box.w, box.h, node.is_dir);
  const shape = snapRect(box, dpr, 1);
  const inner = box.w - 16;
  const bottom = box.y + box.h - 6;
  const name = displayName(node);
  const label = fits.label ? fitText(name, inner, measureLabel) : '';
  const size = fits.size ? fitText(formatSize(entry.actualSize), inner, measureSize) : '';
  const labelCentre = (fits.size ? bottom - SIZE_LINE - 1 : bottom) - LABEL_LINE / 2;
  const className = `tm-cell${entry.aggregate ? ' tm-cell--aggregate' : ''}${hovered ? ' is-hovered' : ''}`;
  return (
    <g className={className} data-index={index} data-testid="treemap-cell" data-path={node.path} data-name={name} data-rect={`${cell.x},${cell.y},${cell.w},${cell.h}`}>
      <rect x={shape.x} y={shape.y} width={shape.w} height={shape.h} rx={6} fill={scheme.bg} stroke={scheme.border} strokeWidth={1} />
      {fits.glyph && (
        <g transform={`translate(${box.x + box.w - 20} ${box.y + 6})`} opacity={0.5}>
          <FolderIcon size={14} color={scheme.label} />
        </g>
      )}
      {label && (
        <text className="tm-label" x={box.x + 8} y={labelCentre} dominantBaseline="central">
          <title>{name}</title>
          {label}
        </text>
      )}
      {size && (
        <text className="tm-size" x={box.x + 8} y={bottom - SIZE_LINE / 2} dominantBaseline="central">
          {size}
        </text>
      )}
    </g>
  );
});

export function TreemapView({ currentNode, navigationPath, checkedItems, childrenOf, loadTrigger, onSelect, onCheckedChange, onNavigateToDepth, onTriggerTrash, actions }: MapViewProps) {
  const areaRef = useRef<HTMLDivElement>(null);
  const measured = useAreaSize(areaRef);
  const area = measured ?? NO_AREA;
  const dpr = typeof window !== 'undefined' ? window.devicePixelRatio || 1 : 1;
  const otherWord = translate('other').toLocaleLowerCase(getLanguage());

  const isFolder = currentNode?.is_dir === true;
  const children = currentNode ? (childrenOf ? childrenOf(currentNode) : currentNode.children) : null;
  const shown = useMemo(
    () => (isFolder && currentNode ? displayEntries({ path: currentNode.path, children }, otherWord) : { entries: [], total: 0 }),
    // The children list is replaced when it changes (fetch or Trash); loadTrigger covers in-place fills.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [isFolder, currentNode?.path, children, loadTrigger, otherWord],
  );
  const cells = useMemo(() => (measured ? layoutSquarified(shown.entries, measured.width, measured.height) : []), [shown, measured]);
  const selected = useMemo(() => new Set(checkedItems.map((n) => n.path)), [checkedItems]);
  const entries = useMemo(() => cells.map((c) => c.entry), [cells]);
  const { hovered, card, menu, depth, closeMenu, dismissMenu, handlers } = useMapPointer({
    areaRef,
    entries,
    shown,
    litWithoutCard: () => true,
    navigationPath,
    checkedItems,
    onSelect,
    onCheckedChange,
  });

  if (!currentNode || !isFolder) return null;
  const hoveredCell = hovered !== undefined ? cells[hovered] : undefined;
  const pos = card ? cardPosition(card.x, card.y, area.width, area.height) : undefined;
  return (
    <div className="map-view" data-testid="treemap-view">
      <BreadcrumbBar entries={navigationPath.map((n: FileNode) => displayName(n))} onNavigate={onNavigateToDepth} ariaLabel={translate('treemap_breadcrumb')} testId="treemap-breadcrumb" />
      <div className="map-area" ref={areaRef} data-testid="treemap-area">
        <svg
          className="tm-svg"
          width={area.width}
          height={area.height}
          data-testid="treemap-svg"
          data-total={shown.total}
          {...handlers}
        >
          {cells.map((cell, i) => (
            <TreemapCell key={cell.entry.node.path} cell={cell} index={i} hovered={i === hovered} dpr={dpr} />
          ))}
          <g className="tm-overlay" pointerEvents="none">
            {hoveredCell && !selected.has(hoveredCell.entry.node.path) && <Ring cell={hoveredCell} className="tm-hover-ring" dpr={dpr} width={1} />}
            {cells.map((cell) => (selected.has(cell.entry.node.path) ? <Ring key={cell.entry.node.path} cell={cell} className="tm-selected-ring" dpr={dpr} width={2} /> : null))}
          </g>
        </svg>
        {card && pos && (
          <ItemHoverCard node={card.entry.node} shownSize={card.entry.actualSize} folderTotal={shown.total} style={{ position: 'absolute', left: pos.left, top: pos.top, zIndex: 5 }} />
        )}
      </div>
      {menu && (
        <ViewContextMenu menu={menu} depth={depth} onSelect={onSelect} onTriggerTrash={onTriggerTrash} actions={actions} onClose={closeMenu} onDismiss={dismissMenu} />
      )}
    </div>
  );
}

function Ring({ cell, className, dpr, width }: { cell: Cell; className: string; dpr: number; width: number }) {
  const r = snapRect(drawnRect(cell), dpr, width);
  return <rect className={className} x={r.x} y={r.y} width={r.w} height={r.h} rx={6} strokeWidth={width} data-path={cell.entry.node.path} />;
}
