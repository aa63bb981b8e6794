// The treemap: one cell per child of the current folder, squarified, drawn as SVG (crisp at any pixel ratio,
// one element per cell for the pointer and for tests). Geometry comes from squarify.ts; the cells themselves
// are built by cellLayer.ts into a group this component leaves empty.

import { useLayoutEffect, useMemo, useRef } from 'react';
import { getLanguage, translate } from '../../i18n';
import type { FileNode } from '../../core/types';
import { BreadcrumbBar, ItemHoverCard } from '../chrome';
import { FolderIcon } from '../icons';
import { displayName } from '../format';
import { schemeFor } from '../theme';
import type { MapViewProps } from '../maps/mapView';
import { NO_AREA, useAreaSize } from '../maps/useAreaSize';
import { useMapPointer } from '../maps/useMapPointer';
import { ViewContextMenu } from '../maps/ViewContextMenu';
import { snapRect } from '../maps/pixels';
import { drawCells, markHovered, markSelected } from './cellLayer';
import { cardPosition, cellTexts, displayEntries, drawnRect, layoutSquarified, type Cell } from './squarify';
import '../maps/maps.css';

export function TreemapView({
  currentNode,
  navigationPath,
  checkedItems,
  childrenOf,
  loadTrigger,
  onSelect,
  onCheckedChange,
  onNavigateToDepth,
  onTriggerTrash,
  actions,
  isSandboxed,
  present,
}: MapViewProps) {
  const areaRef = useRef<HTMLDivElement>(null);
  const measured = useAreaSize(areaRef, currentNode?.is_dir === true);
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

  const layerRef = useRef<SVGGElement>(null);
  useLayoutEffect(() => {
    if (layerRef.current) drawCells(layerRef.current, cells, dpr, shown.total);
  }, [cells, dpr, shown.total]);
  useLayoutEffect(() => {
    if (layerRef.current) markSelected(layerRef.current, selected);
  }, [cells, selected]);
  useLayoutEffect(() => {
    if (layerRef.current) markHovered(layerRef.current, hovered);
  }, [cells, hovered]);

  if (!currentNode || !isFolder) return null;
  const hoveredCell = hovered !== undefined ? cells[hovered] : undefined;
  const pos = card ? cardPosition(card.x, card.y, area.width, area.height) : undefined;
  return (
    <div className="map-view" data-testid="treemap-view">
      <BreadcrumbBar entries={navigationPath.map((n: FileNode) => displayName(n))} onNavigate={onNavigateToDepth} ariaLabel={translate('treemap_breadcrumb')} testId="treemap-breadcrumb" />
      <div className="map-area" ref={areaRef} data-testid="treemap-area">
        <svg className="tm-svg" width={area.width} height={area.height} data-testid="treemap-svg" data-total={shown.total} role="group" aria-label={displayName(currentNode)} {...handlers}>
          <g className="tm-cells" ref={layerRef} role="listbox" aria-label={displayName(currentNode)} aria-multiselectable="true" />
          <g className="tm-glyphs" pointerEvents="none" aria-hidden="true">
            {cells.map((cell, i) => (cell.entry.node.is_dir ? <Glyph key={cell.entry.node.path} cell={cell} hovered={i === hovered} /> : null))}
          </g>
          <g className="tm-overlay" pointerEvents="none" aria-hidden="true">
            {hoveredCell && !selected.has(hoveredCell.entry.node.path) && <Ring cell={hoveredCell} className="tm-hover-ring" dpr={dpr} width={1} />}
            {cells.map((cell) => (selected.has(cell.entry.node.path) ? <Ring key={cell.entry.node.path} cell={cell} className="tm-selected-ring" dpr={dpr} width={2} /> : null))}
          </g>
        </svg>
        {card && pos && <ItemHoverCard node={card.entry.node} shownSize={card.entry.actualSize} folderTotal={shown.total} style={{ position: 'absolute', left: pos.left, top: pos.top, zIndex: 5 }} />}
      </div>
      {menu && (
        <ViewContextMenu
          menu={menu}
          depth={depth}
          onSelect={onSelect}
          onTriggerTrash={onTriggerTrash}
          actions={actions}
          isSandboxed={isSandboxed}
          present={present}
          onClose={closeMenu}
          onDismiss={dismissMenu}
        />
      )}
    </div>
  );
}

function Ring({ cell, className, dpr, width }: { cell: Cell; className: string; dpr: number; width: number }) {
  const r = snapRect(drawnRect(cell), dpr, width);
  return <rect className={className} x={r.x} y={r.y} width={r.w} height={r.h} rx={6} strokeWidth={width} data-path={cell.entry.node.path} />;
}

// Folder glyphs stay components (the icon set draws them); they are few and let the pointer through.
function Glyph({ cell, hovered }: { cell: Cell; hovered: boolean }) {
  const box = drawnRect(cell);
  if (!cellTexts(box.w, box.h, true).glyph) return null;
  return (
    <g className={`tm-glyph${hovered ? ' is-hovered' : ''}`} transform={`translate(${box.x + box.w - 20} ${box.y + 6})`} opacity={0.5}>
      <FolderIcon size={14} color={schemeFor(cell.entry.node).label} />
    </g>
  );
}
