// The column browser: one column per folder of the navigation path, side by side.

import { memo, useLayoutEffect, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent } from 'react';
import { isRemoved } from '../../core/state/compare';
import { refArgs } from '../../core/state/itemPaths';
import type { FileNode } from '../../core/types';
import { translate } from '../../i18n';
import { GlassPanel } from '../chrome';
import { ChangeText, StatusMark } from '../compare/ChangeText';
import { displayName, formatSize } from '../format';
import { rowGlyph } from '../icons';
import { RowContextMenu, useRowMenu } from '../workspace/RowContextMenu';
import type { CompareViewProps, ResultsViewProps } from '../workspace/viewProps';
import { initialViewHeight, observeHeight, rowsInSight, scrollToShow, useDeferredOverscan } from '../workspace/inSight';
import { columnClick, columnsOf, columnWidth, draggedWidth, ENTRY_PITCH, isHighlighted, type Column } from './columns';
import './columns.css';

const OVERSCAN = 5;
/** The list's padding above the first entry and below the last (columns.css). */
const LIST_PADDING = 4;

export function ColumnView(props: ResultsViewProps) {
  const { navigationPath, checkedItems, childrenOf, onSelect, onCheckedChange, actions, compare } = props;
  const [widths, setWidths] = useState<ReadonlyMap<string, number>>(() => new Map());
  const { menu, openAt, close: closeMenu } = useRowMenu();
  const stripRef = useRef<HTMLDivElement>(null);
  const columns = columnsOf(navigationPath);
  const checkedPaths = useMemo(() => new Set(checkedItems.map((n) => n.path)), [checkedItems]);

  // The newest column comes into view whenever the path grows or shrinks. From the next frame: reading the
  // strip's width now would force a layout in the middle of the click.
  useEffect(() => {
    const el = stripRef.current;
    if (!el?.scrollTo) return;
    if (typeof requestAnimationFrame === 'undefined') {
      el.scrollTo({ left: el.scrollWidth, behavior: 'smooth' });
      return;
    }
    const frame = requestAnimationFrame(() => el.scrollTo({ left: el.scrollWidth, behavior: 'smooth' }));
    return () => cancelAnimationFrame(frame);
  }, [navigationPath.length]);

  const click = (e: MouseEvent | KeyboardEvent, column: Column, node: FileNode, index: number) => {
    e.preventDefault();
    closeMenu();
    const entries = childrenOf(column.folder) ?? [];
    const { select, selection } = columnClick(node, index, { meta: e.metaKey, ctrl: e.ctrlKey, shift: e.shiftKey }, checkedItems, entries);
    void Promise.resolve(onSelect(column.depth, select)).then(() => onCheckedChange(selection));
  };

  const contextMenu = (e: MouseEvent, column: Column, node: FileNode) => {
    e.preventDefault();
    if (!checkedPaths.has(node.path)) {
      void Promise.resolve(onSelect(column.depth, node)).then(() => onCheckedChange([node]));
    }
    // Nothing can be done to an item that is gone.
    if (!isRemoved(node)) openAt(e, node);
  };

  const scrollToColumn = (el: HTMLElement) => {
    const strip = stripRef.current;
    if (strip) strip.scrollTo?.({ left: el.offsetLeft - 12, behavior: 'smooth' });
  };

  const startResize = (e: PointerEvent, folderPath: string) => {
    e.preventDefault();
    e.stopPropagation();
    const startX = e.clientX;
    const startWidth = columnWidth(widths, folderPath);
    const move = (ev: globalThis.PointerEvent) => setWidths((prev) => new Map(prev).set(folderPath, draggedWidth(startWidth, ev.clientX - startX)));
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  // Columns and entries are memoised and reach the handlers through one object that never changes, so a
  // click redraws only the entries whose look changed.
  const latest = useRef({ click, contextMenu, scrollToColumn, startResize });
  latest.current = { click, contextMenu, scrollToColumn, startResize };
  const handlers = useMemo<ColumnHandlers>(
    () => ({
      click: (e, column, node, index) => latest.current.click(e, column, node, index),
      contextMenu: (e, column, node) => latest.current.contextMenu(e, column, node),
      scrollToColumn: (el) => latest.current.scrollToColumn(el),
      startResize: (e, folderPath) => latest.current.startResize(e, folderPath),
    }),
    [],
  );

  return (
    <div className="column-strip" ref={stripRef} data-testid="column-view">
      {columns.map((column) => (
        <ColumnPanel
          key={column.folder.path}
          folder={column.folder}
          depth={column.depth}
          entries={childrenOf(column.folder)}
          opened={navigationPath[column.depth + 1]?.path}
          checkedPaths={checkedPaths}
          width={columnWidth(widths, column.folder.path)}
          compare={compare}
          handlers={handlers}
        />
      ))}
      {menu && <RowContextMenu menu={menu} view={props} onOpen={(node) => void actions.openItem(...refArgs(node))} onClose={closeMenu} />}
    </div>
  );
}

interface ColumnHandlers {
  click(e: MouseEvent | KeyboardEvent, column: Column, node: FileNode, index: number): void;
  contextMenu(e: MouseEvent, column: Column, node: FileNode): void;
  scrollToColumn(el: HTMLElement): void;
  startResize(e: PointerEvent, folderPath: string): void;
}

interface ColumnPanelProps {
  folder: FileNode;
  /** Index of the folder in the navigation path. */
  depth: number;
  /** The folder's children; null while not fetched. */
  entries: readonly FileNode[] | null;
  /** The entry opened from this column: the next one on the path. */
  opened: string | undefined;
  checkedPaths: ReadonlySet<string>;
  width: number;
  compare: CompareViewProps | undefined;
  handlers: ColumnHandlers;
}

// Only the entries in sight are drawn: a folder of hundreds of entries mounts and redraws like a short one.
const ColumnPanel = memo(function ColumnPanel({ folder, depth, entries, opened, checkedPaths, width, compare, handlers }: ColumnPanelProps) {
  const column = useMemo<Column>(() => ({ folder, depth }), [folder, depth]);
  const listRef = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState(0);
  const [measuredHeight, setViewHeight] = useState(() => initialViewHeight('column'));
  // Not laid out (tests): as if forty entries were in sight.
  const viewHeight = measuredHeight || ENTRY_PITCH * 40;
  const count = entries?.length ?? 0;

  useLayoutEffect(() => observeHeight(listRef.current, 'column', setViewHeight), []);

  // An entry opened by the keys comes into sight. The offset is the one last scrolled to, so a click
  // reads no layout.
  const scrolled = useRef(0);
  const openedIndex = opened === undefined || !entries ? -1 : entries.findIndex((n) => n.path === opened);
  useLayoutEffect(() => {
    const el = listRef.current;
    if (!el || openedIndex < 0) return;
    const entryTop = LIST_PADDING + openedIndex * ENTRY_PITCH;
    const entryBottom = entryTop + ENTRY_PITCH - 2;
    const to = scrollToShow(scrolled.current, viewHeight, entryTop - LIST_PADDING, entryBottom + LIST_PADDING);
    if (to !== scrolled.current) el.scrollTop = to;
    // Only a change of the opened entry scrolls, not a resize.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [openedIndex]);

  const overscan = useDeferredOverscan(OVERSCAN);
  const { first, last } = rowsInSight(top, viewHeight, ENTRY_PITCH, count, overscan);
  return (
    <GlassPanel className="column" radius={12} style={{ width }}>
      <div className="column__header" data-testid="column-header" onClick={(e) => handlers.scrollToColumn(e.currentTarget.parentElement!)}>
        <span className="column__title">{folder.name.toUpperCase()}</span>
        <span>{count === 1 ? translate('item_count') : translate('items_count', { count })}</span>
        <div className="column__resize" data-testid="column-resize" onPointerDown={(e) => handlers.startResize(e, folder.path)} onClick={(e) => e.stopPropagation()} />
      </div>
      <div
        ref={listRef}
        className="column__list"
        role="listbox"
        aria-label={folder.name}
        aria-multiselectable="true"
        data-testid="column"
        data-path={folder.path}
        onScroll={(e) => {
          scrolled.current = e.currentTarget.scrollTop;
          setTop(Math.floor(scrolled.current / ENTRY_PITCH));
        }}
        onClick={(e) => {
          if (e.target === e.currentTarget) handlers.scrollToColumn(e.currentTarget.parentElement!);
        }}
      >
        {entries && count === 0 && <div className="column__empty">{translate('folder_empty')}</div>}
        {count > 0 && (
          <div
            className="column__entries"
            style={{ height: count * ENTRY_PITCH, paddingTop: first * ENTRY_PITCH }}
            onClick={(e) => {
              if (e.target === e.currentTarget) handlers.scrollToColumn(e.currentTarget.parentElement!.parentElement!);
            }}
          >
            {entries!.slice(first, last).map((node, k) => (
              <ColumnEntry key={node.path} node={node} index={first + k} column={column} highlighted={isHighlighted(node.path, opened, checkedPaths)} compare={compare} handlers={handlers} />
            ))}
          </div>
        )}
      </div>
    </GlassPanel>
  );
});

interface ColumnEntryProps {
  node: FileNode;
  index: number;
  column: Column;
  highlighted: boolean;
  compare: CompareViewProps | undefined;
  handlers: ColumnHandlers;
}

const ColumnEntry = memo(function ColumnEntry({ node, index, column, highlighted, compare, handlers }: ColumnEntryProps) {
  const removed = isRemoved(node);
  const change = compare?.changeOf(node.path);
  return (
    <div
      role="option"
      tabIndex={0}
      aria-selected={highlighted}
      aria-disabled={removed || undefined}
      className={`column-entry${highlighted ? ' column-entry--selected' : ''}${node.name.startsWith('.') ? ' column-entry--hidden' : ''}${removed ? ' column-entry--removed' : ''}`}
      data-testid="column-entry"
      data-path={node.path}
      onClick={(e) => handlers.click(e, column, node, index)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') handlers.click(e, column, node, index);
      }}
      onContextMenu={(e) => handlers.contextMenu(e, column, node)}
    >
      {node.is_dir ? rowGlyph('folder', 16, '#3b82f6') : rowGlyph('file', 16, 'var(--text-secondary)')}
      <span className="column-entry__name" title={displayName(node)}>
        {displayName(node)}
      </span>
      {compare && <StatusMark entry={change} />}
      {!removed && <span className="column-entry__size">{formatSize(node.size)}</span>}
      {compare && <ChangeText className="column-entry__size" delta={change?.delta} />}
      {node.is_dir && !removed && rowGlyph('chevron-right', 12, 'var(--text-muted)')}
    </div>
  );
});
