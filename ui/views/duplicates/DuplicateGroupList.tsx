// The virtualised list of group cards: positions come from fixed height estimates, so only the cards near
// the visible part exist and scrolling measures nothing.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { translate } from '../../i18n';
import { DEFAULT_VIEWPORT, groupFullySelected, listLayout, selectableFiles, splitPath, visibleRange } from '../../core/state/duplicates';
import type { RowMenuRequest } from '../../core/state/duplicateFinder';
import type { DuplicateFile, DuplicateGroup } from '../../core/types';
import { formatDateTime, formatSize } from '../format';
import { ExternalLinkIcon, SquareCheckIcon, SquareIcon } from '../icons';

export interface DuplicateGroupListProps {
  groups: DuplicateGroup[];
  selected: ReadonlySet<string>;
  expanded: ReadonlySet<string>;
  isProtected(path: string): boolean;
  onToggleFile(path: string): void;
  onToggleGroup(group: DuplicateGroup): void;
  onExpand(path: string): void;
  onReveal(path: string): void;
  onMenu(request: RowMenuRequest): void;
}

export function DuplicateGroupList(props: DuplicateGroupListProps) {
  const { groups, expanded } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(DEFAULT_VIEWPORT);
  const layout = useMemo(() => listLayout(groups, expanded), [groups, expanded]);
  const range = visibleRange(layout, scrollTop, viewport);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setViewport(el.clientHeight || DEFAULT_VIEWPORT);
    measure();
    const ro = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(measure);
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);

  const cards = [];
  if (range) {
    for (let i = range.start; i <= range.end; i++) {
      cards.push(<GroupCard key={groups[i].files[0]?.path ?? i} group={groups[i]} top={layout.tops[i]} height={layout.heights[i]} {...props} />);
    }
  }
  return (
    <div className="dup-list" ref={scroller} data-testid="dup-list" onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}>
      <div className="dup-list__inner" style={{ height: layout.total }}>
        {cards}
      </div>
    </div>
  );
}

function GroupCard({ group, top, height, selected, isProtected, onToggleGroup, ...rest }: DuplicateGroupListProps & { group: DuplicateGroup; top: number; height: number }) {
  const selectable = selectableFiles(group, isProtected).length > 0;
  const all = groupFullySelected(group, selected, isProtected);
  const first = group.files[0];
  return (
    <div className="dup-card" style={{ top, height }} data-testid="dup-group">
      <div className={`dup-card__header${selectable ? '' : ' dup-card__header--locked'}`} data-testid="dup-group-header" onClick={() => selectable && onToggleGroup(group)}>
        <span className="dup-check" style={{ opacity: selectable ? 1 : 0.25 }}>
          {all ? <SquareCheckIcon size={16} color="#06b6d4" /> : <SquareIcon size={16} />}
        </span>
        <div className="dup-card__title">
          <span className="dup-card__name">{first?.name}</span>
          <span className="dup-card__sub">
            {group.files.length} {translate('copies')} • {formatSize(group.size)} {translate('each')}
          </span>
        </div>
        <span className="dup-card__wasted font-mono">
          {formatSize(group.size * (group.files.length - 1))} {translate('wasted')}
        </span>
      </div>
      {group.files.map((f, i) => (
        <FileRow key={f.path} file={f} isFirst={i === 0} size={group.size} selected={selected} isProtected={isProtected} onToggleGroup={onToggleGroup} {...rest} groups={[]} />
      ))}
    </div>
  );
}

function FileRow({
  file,
  isFirst,
  size,
  selected,
  expanded,
  isProtected,
  onToggleFile,
  onExpand,
  onReveal,
  onMenu,
}: DuplicateGroupListProps & { file: DuplicateFile; isFirst: boolean; size: number }) {
  const isSelected = selected.has(file.path);
  const locked = isProtected(file.path);
  const tint = isSelected ? ' dup-row--selected' : isFirst ? ' dup-row--original' : '';
  const date = file.modified ? formatDateTime(file.modified * 1000) : undefined;
  return (
    <div
      className={`dup-row${tint}`}
      data-testid="dup-file"
      data-path={file.path}
      data-selected={isSelected}
      onClick={() => !locked && onToggleFile(file.path)}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
        onMenu({ x: e.clientX, y: e.clientY, file, size });
      }}
    >
      <span className="dup-check" style={{ opacity: locked ? 0.25 : 1 }}>
        {isSelected ? <SquareCheckIcon size={16} color="#ef4444" /> : <SquareIcon size={16} />}
      </span>
      <PathCell path={file.path} expanded={expanded.has(file.path)} onExpand={() => onExpand(file.path)} />
      <div className="dup-row__badges">
        {isFirst && !isSelected && (
          <span className="dup-keep" data-testid="dup-keep-original">
            {translate('keep_original')}
          </span>
        )}
        {locked && (
          <button
            type="button"
            className="dup-reveal"
            title={translate('tooltip_undeletable_single', { thisItem: translate('this_file_tooltip') })}
            onClick={(e) => {
              e.stopPropagation();
              onReveal(file.path);
            }}
          >
            <ExternalLinkIcon size={12} />
            <span>{translate('reveal_in_finder_to_delete')}</span>
          </button>
        )}
        {date && <span className="dup-date font-mono">{date}</span>}
      </div>
    </div>
  );
}

/** A path on one line when it fits; else its two halves around a "..." that unfolds it. */
function PathCell({ path, expanded, onExpand }: { path: string; expanded: boolean; onExpand(): void }) {
  const cell = useRef<HTMLDivElement>(null);
  const probe = useRef<HTMLSpanElement>(null);
  const [fits, setFits] = useState(true);

  useEffect(() => {
    const el = cell.current;
    if (!el || expanded) return;
    const measure = () => setFits((probe.current?.scrollWidth ?? 0) <= el.clientWidth);
    measure();
    const ro = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(measure);
    ro?.observe(el);
    return () => ro?.disconnect();
  }, [path, expanded]);

  if (expanded) {
    return (
      <div className="dup-path dup-path--expanded font-mono" ref={cell}>
        {path}
      </div>
    );
  }
  const [head, tail] = splitPath(path);
  return (
    <div className="dup-path font-mono" ref={cell} title={fits ? path : undefined}>
      <span className="dup-path__probe" ref={probe} aria-hidden="true">
        {path}
      </span>
      {fits ? (
        <span className="dup-path__whole">{path}</span>
      ) : (
        <>
          <span className="dup-path__head">{head}</span>
          <button
            type="button"
            className="dup-path__more"
            title={translate('duplicate_click_show_path')}
            onClick={(e) => {
              e.stopPropagation();
              onExpand();
            }}
          >
            ...
          </button>
          <span className="dup-path__tail">{tail}</span>
        </>
      )}
    </div>
  );
}
