// The sunburst: the current folder's children on an inner ring, their children on an outer ring, a centre
// panel that reads out what the pointer rests on. Sectors are SVG paths; geometry comes from rings.ts.

import { memo, useMemo, useRef, useState } from 'react';
import { getLanguage, translate } from '../../i18n';
import type { FileNode } from '../../core/types';
import { BreadcrumbBar, ItemHoverCard } from '../chrome';
import { displayName, formatSize, isOtherAggregate, itemLabel } from '../format';
import { ArrowUpIcon } from '../icons';
import { schemeFor } from '../theme';
import type { MapViewProps } from '../maps/mapView';
import { NO_AREA, useAreaSize } from '../maps/useAreaSize';
import { useMapPointer } from '../maps/useMapPointer';
import { ViewContextMenu } from '../maps/ViewContextMenu';
import { cardPosition } from '../treemap/squarify';
import { arcPath, centreReadout, ringGeometry, sunburstSectors, type ReadoutTexts, type RingGeometry, type Sector } from './rings';
import '../maps/maps.css';

const readoutTexts: ReadoutTexts = { displayName, formatSize: (b) => formatSize(b), translate: (k) => translate(k) };

interface SectorProps {
  sector: Sector;
  index: number;
  geo: RingGeometry;
  hovered: boolean;
  selected: boolean;
  /** The folder's total, for the share read to assistive technology. */
  total: number;
}

const SectorPath = memo(function SectorPath({ sector, index, geo, hovered, selected, total }: SectorProps) {
  const [r0, r1] = sector.ring === 1 ? geo.inner : geo.outer;
  const d = arcPath(geo.cx, geo.cy, r0, r1, sector.start, sector.end);
  if (!d) return null;
  const scheme = schemeFor(sector.entry.node);
  const cls = `sb-sector${sector.entry.aggregate ? ' sb-sector--aggregate' : ''}${selected ? ' is-selected' : ''}${hovered ? ' is-hovered' : ''}`;
  return (
    <path
      className={cls}
      d={d}
      fill={scheme.bg}
      stroke={scheme.border}
      strokeWidth={1}
      data-index={index}
      role="option"
      tabIndex={0}
      aria-selected={selected}
      aria-label={itemLabel(sector.entry.node, sector.entry.actualSize, total)}
      data-testid="sunburst-sector"
      data-path={sector.entry.node.path}
      data-ring={sector.ring}
      data-start={sector.start}
      data-end={sector.end}
    />
  );
});

export function SunburstView({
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
  const [centreHovered, setCentreHovered] = useState(false);
  const otherWord = translate('other').toLocaleLowerCase(getLanguage());

  const isFolder = currentNode?.is_dir === true;
  const read = childrenOf ?? ((n: FileNode) => n.children);
  const children = currentNode ? read(currentNode) : null;
  const list = useMemo(
    () => (isFolder && currentNode ? sunburstSectors({ path: currentNode.path, children }, otherWord, read) : { sectors: [], total: 0 }),
    // The children list is replaced when it changes (fetch or Trash); loadTrigger covers in-place fills.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [isFolder, currentNode?.path, children, loadTrigger, otherWord],
  );
  // Drawing order: each inner sector followed by its outer ones.
  const flat = useMemo(() => list.sectors.flatMap((s) => [s, ...s.children]), [list]);
  const entries = useMemo(() => flat.map((s) => s.entry), [flat]);
  // Aggregates light up but read out nothing.
  const { hovered, card, menu, depth, closeMenu, dismissMenu, handlers } = useMapPointer({
    areaRef,
    entries,
    shown: list,
    litWithoutCard: (entry) => entry.aggregate,
    navigationPath,
    checkedItems,
    onSelect,
    onCheckedChange,
  });
  const geo = ringGeometry(area.width, area.height);
  const selected = useMemo(() => new Set(checkedItems.map((n) => n.path)), [checkedItems]);
  const parent = navigationPath.length > 1 ? navigationPath[navigationPath.length - 2] : undefined;

  if (!currentNode || !isFolder) return null;
  const hoveredSector = hovered !== undefined ? flat[hovered] : undefined;
  const readoutEntry = hoveredSector && !hoveredSector.entry.aggregate && !isOtherAggregate(hoveredSector.entry.node) ? hoveredSector.entry : undefined;
  const readout = centreReadout(currentNode, parent, centreHovered, readoutEntry, list.total, readoutTexts);
  const pos = card ? cardPosition(card.x, card.y, area.width, area.height) : undefined;
  const centreLeft = geo.left + geo.cx - geo.centre / 2;
  const centreTop = geo.top + geo.cy - geo.centre / 2;
  return (
    <div className="map-view" data-testid="sunburst-view">
      <BreadcrumbBar entries={navigationPath.map((n: FileNode) => displayName(n))} onNavigate={onNavigateToDepth} ariaLabel={translate('sunburst_breadcrumb')} testId="sunburst-breadcrumb" />
      <div className="map-area sb-area" ref={areaRef} data-testid="sunburst-area">
        {flat.length === 0 ? (
          <span className="sb-empty" data-testid="sunburst-empty">
            {translate('folder_empty')}
          </span>
        ) : (
          <>
            <svg
              width={geo.side}
              height={geo.side}
              style={{ left: geo.left, top: geo.top }}
              data-testid="sunburst-svg"
              data-total={list.total}
              data-radius={geo.radius}
              role="listbox"
              aria-label={currentNode ? displayName(currentNode) : undefined}
              aria-multiselectable="true"
              {...handlers}
            >
              {measured &&
                flat.map((s, i) => (
                  <SectorPath key={s.entry.node.path + '|' + s.ring} sector={s} index={i} geo={geo} hovered={i === hovered} selected={selected.has(s.entry.node.path)} total={list.total} />
                ))}
            </svg>
            <div
              className={`sb-centre${centreHovered ? ' is-hovered' : ''}`}
              data-testid="sunburst-centre"
              role={parent ? 'button' : undefined}
              tabIndex={parent ? 0 : undefined}
              onKeyDown={(e) => {
                if (parent && (e.key === 'Enter' || e.key === ' ')) {
                  e.preventDefault();
                  onNavigateToDepth(navigationPath.length - 2);
                }
              }}
              style={{ left: centreLeft, top: centreTop, width: geo.centre, height: geo.centre }}
              onMouseEnter={() => setCentreHovered(parent !== undefined)}
              onMouseLeave={() => setCentreHovered(false)}
              onClick={() => {
                if (parent) {
                  setCentreHovered(false);
                  onNavigateToDepth(navigationPath.length - 2);
                }
              }}
              onContextMenu={(e) => e.preventDefault()}
            >
              {readout.back && (
                <span className="sb-back">
                  <ArrowUpIcon size={12} />
                  {translate('back')}
                </span>
              )}
              <span className="sb-title" title={readout.title} data-testid="sunburst-centre-title">
                {readout.title}
              </span>
              <span className="sb-size" data-testid="sunburst-centre-size">
                {readout.size}
              </span>
              {readout.percent && <span className="sb-percent">{readout.percent}</span>}
              {readout.meta && (
                <span className="sb-meta" title={readout.meta}>
                  {readout.meta}
                </span>
              )}
            </div>
          </>
        )}
        {card && pos && <ItemHoverCard node={card.entry.node} shownSize={card.entry.actualSize} folderTotal={list.total} style={{ position: 'absolute', left: pos.left, top: pos.top, zIndex: 5 }} />}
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
