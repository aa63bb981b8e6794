// The outline list: the current folder's children as rows, folders unfolding in place to any depth.
// Only the rows in sight are drawn, so outlines of tens of thousands of rows scroll smoothly.

import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent, type MouseEvent } from 'react';
import { computeSelection } from '../../core/state/selection';
import { refArgs } from '../../core/state/itemPaths';
import { isRemoved } from '../../core/state/compare';
import type { CompareEntry, FileNode } from '../../core/types';
import { translate } from '../../i18n';
import { BreadcrumbBar, GlassPanel } from '../chrome';
import { ChangeText, StatusMark } from '../compare/ChangeText';
import { displayName, formatSize } from '../format';
import { RefreshIcon, rowGlyph } from '../icons';
import { typeColor } from '../theme';
import { initialViewHeight, observeHeight, rowsInSight, slotCount, useDeferredOverscan } from '../workspace/inSight';
import { RowContextMenu, useRowMenu } from '../workspace/RowContextMenu';
import type { ResultsViewProps } from '../workspace/viewProps';
import { flattenRows, kindText, listKeyAction, reflattenRows, unknownExtensions, type Row } from './flatten';
import { kindCache, kindsVersion, requestKinds, subscribeKinds } from './kindCache';
import './list.css';

export const ROW_HEIGHT = 36;
const OVERSCAN = 6;

export function ListView(props: ResultsViewProps) {
  const { currentNode, navigationPath, checkedItems, childrenOf, loadTrigger, onSelect, onCheckedChange, onNavigateToDepth, actions, compare } = props;
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const [loading, setLoading] = useState<ReadonlySet<string>>(() => new Set());
  const { menu, openAt, close: closeMenu } = useRowMenu();
  // The first row in sight, not the pixel offset: scrolling within a row draws nothing new.
  const [topRow, setTopRow] = useState(0);
  const [viewHeight, setViewHeight] = useState(() => initialViewHeight('list'));
  const bodyRef = useRef<HTMLDivElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  useSyncExternalStore(subscribeKinds, kindsVersion);

  // A new folder folds everything and scrolls back to the top.
  const folderPath = currentNode.path;
  const [shownFolder, setShownFolder] = useState(folderPath);
  if (shownFolder !== folderPath) {
    setShownFolder(folderPath);
    setExpanded(new Set());
    setTopRow(0);
  }
  // A fresh list is at the top already; touching scrollTop would force a layout in the middle of the mount.
  const mountedFolder = useRef(folderPath);
  useLayoutEffect(() => {
    if (mountedFolder.current === folderPath) return;
    mountedFolder.current = folderPath;
    if (bodyRef.current) bodyRef.current.scrollTop = 0;
  }, [folderPath]);

  useLayoutEffect(() => observeHeight(bodyRef.current, 'list', setViewHeight), []);

  // Rows change only with the folder, the unfolded set or a fetched level; one folder unfolding or folding
  // splices the rows before instead of walking the whole outline again.
  // A new way to read children (a comparison's changes arriving, its order changing) walks the outline again.
  const flat = useRef<{ folder: FileNode; expanded: ReadonlySet<string>; trigger: number; childrenOf: ResultsViewProps['childrenOf']; rows: readonly Row[] } | undefined>(undefined);
  const rows = useMemo(() => {
    const prev = flat.current;
    const next =
      prev && prev.folder === currentNode && prev.trigger === loadTrigger && prev.childrenOf === childrenOf
        ? reflattenRows(prev.rows, prev.expanded, expanded, currentNode, childrenOf)
        : flattenRows(currentNode, expanded, childrenOf);
    flat.current = { folder: currentNode, expanded, trigger: loadTrigger, childrenOf, rows: next };
    return next;
  }, [currentNode, expanded, loadTrigger, childrenOf]);
  const rowNodes = () => rows.map((r) => r.node);
  const checkedPaths = useMemo(() => new Set(checkedItems.map((n) => n.path)), [checkedItems]);
  const texts = { folder: translate('folder'), file: translate('file') };

  const height = viewHeight || ROW_HEIGHT * 40;
  const overscan = useDeferredOverscan(OVERSCAN);
  const { first, last } = rowsInSight(topRow, height, ROW_HEIGHT, rows.length, overscan);
  const shown = useMemo(() => rows.slice(first, last), [rows, first, last]);
  // Rows are kept by slot, not by path: a row scrolled out of sight is reused for one scrolling in, so a
  // scroll changes the texts of a few rows instead of building new ones.
  const slots = slotCount(height, ROW_HEIGHT, OVERSCAN);
  const slotPaths = useRef(new Map<number, string>());
  useLayoutEffect(() => {
    slotPaths.current = new Map(shown.map((row, k) => [(first + k) % slots, row.node.path]));
  });

  // Kind texts are asked for as rows come into sight.
  useEffect(() => {
    const missing = unknownExtensions(shown, kindCache);
    if (missing.length) requestKinds(missing, actions.extensionKind, (ext) => `${ext.toUpperCase()} ${texts.file}`);
  });

  const toggle = (node: FileNode) => {
    closeMenu();
    if (expanded.has(node.path)) {
      setExpanded((prev) => without(prev, node.path));
      return;
    }
    setExpanded((prev) => new Set(prev).add(node.path));
    if (childrenOf(node) !== null) return;
    setLoading((prev) => new Set(prev).add(node.path));
    actions
      .loadDirectory(node)
      .catch((err) => console.error('Failed to load directory children in list view:', err))
      .finally(() => setLoading((prev) => without(prev, node.path)));
  };

  const scrollRowIntoView = (index: number) => {
    const el = bodyRef.current;
    if (!el || index < 0) return;
    const top = index * ROW_HEIGHT;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + ROW_HEIGHT > el.scrollTop + el.clientHeight) el.scrollTop = top + ROW_HEIGHT - el.clientHeight;
  };

  const onKeyDown = (e: KeyboardEvent) => {
    const selectAll = (e.metaKey || e.ctrlKey) && e.key.toLowerCase() === 'a';
    const { action, handled } = listKeyAction(e.key, selectAll, rows, checkedItems, currentNode, expanded, navigationPath.length, childrenOf);
    if (handled) e.preventDefault();
    switch (action.kind) {
      case 'select':
        onCheckedChange(action.nodes);
        if (action.nodes.length === 1) scrollRowIntoView(rows.findIndex((r) => r.node.path === action.nodes[0].path));
        break;
      case 'expand':
      case 'collapse':
      case 'toggle': {
        const node = rows.find((r) => r.node.path === action.path)?.node;
        if (node && (action.kind === 'toggle' || (action.kind === 'expand') !== expanded.has(node.path))) toggle(node);
        break;
      }
      case 'navigate':
        onNavigateToDepth(action.depth);
        break;
    }
  };

  const onRowClick = (e: MouseEvent, row: Row, index: number) => {
    closeMenu();
    onCheckedChange(computeSelection(row.node, index, { meta: e.metaKey, ctrl: e.ctrlKey, shift: e.shiftKey }, checkedItems, rowNodes()));
    panelRef.current?.focus({ preventScroll: true });
  };
  const onRowDoubleClick = (row: Row) => {
    if (isRemoved(row.node)) return;
    if (row.node.is_dir) onSelect(navigationPath.length - 1, row.node);
    else void actions.openItem(...refArgs(row.node));
  };
  const onRowContextMenu = (e: MouseEvent, row: Row) => {
    e.preventDefault();
    if (!checkedPaths.has(row.node.path)) onCheckedChange([row.node]);
    // Nothing can be done to an item that is gone.
    if (!isRemoved(row.node)) openAt(e, row.node);
  };

  // Rows are memoised and get the handlers through one object that never changes, so a click redraws only
  // the rows whose look changed.
  const latest = useRef({ onRowClick, onRowDoubleClick, onRowContextMenu, toggle });
  latest.current = { onRowClick, onRowDoubleClick, onRowContextMenu, toggle };
  const handlers = useMemo<RowHandlers>(
    () => ({
      click: (e, row, index) => latest.current.onRowClick(e, row, index),
      doubleClick: (row) => latest.current.onRowDoubleClick(row),
      contextMenu: (e, row) => latest.current.onRowContextMenu(e, row),
      toggle: (node) => latest.current.toggle(node),
    }),
    [],
  );

  return (
    <div className="list-view" data-testid="list-view">
      <BreadcrumbBar
        entries={navigationPath.map((n) => (n.path === '/' ? translate('whole_disk') : n.name))}
        onNavigate={onNavigateToDepth}
        ariaLabel={translate('aria_list_view_breadcrumbs')}
        testId="list-breadcrumbs"
      />
      <GlassPanel className="list-panel" radius={12}>
        <div className={`list-grid list-header${compare ? ' list-grid--compare' : ''}`}>
          <span aria-hidden="true">{translate('column_name')}</span>
          <span className="list-header__size" aria-hidden="true">
            {translate('column_size')}
          </span>
          {compare && (
            <button
              type="button"
              className={`compare-sort list-header__size${compare.sort === 'growth' ? ' compare-sort--on' : ''}`}
              aria-pressed={compare.sort === 'growth'}
              title={translate(compare.sort === 'growth' ? 'sort_by_size' : 'sort_by_growth')}
              data-testid="sort-by-growth"
              onClick={() => compare.onSort(compare.sort === 'growth' ? 'size' : 'growth')}
            >
              {translate('column_change')}
              {compare.sort === 'growth' ? ' ↓' : ''}
            </button>
          )}
          <span aria-hidden="true">{translate('column_kind')}</span>
        </div>
        <div
          ref={(el) => {
            bodyRef.current = el;
            panelRef.current = el;
          }}
          className="list-body"
          tabIndex={0}
          role="treegrid"
          aria-label={currentNode ? displayName(currentNode) : undefined}
          aria-rowcount={rows.length}
          aria-multiselectable="true"
          data-testid="list-body"
          data-row-count={rows.length}
          onKeyDown={onKeyDown}
          onScroll={(e) => setTopRow(Math.floor(e.currentTarget.scrollTop / ROW_HEIGHT))}
        >
          {rows.length === 0 ? (
            <div className="list-empty" role="row">
              <span role="gridcell">{translate('folder_empty')}</span>
            </div>
          ) : (
            <div role="rowgroup" style={{ height: rows.length * ROW_HEIGHT, position: 'relative' }}>
              {shown.map((row, k) => {
                const slot = (first + k) % slots;
                const before = slotPaths.current.get(slot);
                return (
                  <ListRow
                    key={slot}
                    row={row}
                    index={first + k}
                    reused={before !== undefined && before !== row.node.path}
                    selected={checkedPaths.has(row.node.path)}
                    open={expanded.has(row.node.path)}
                    loading={loading.has(row.node.path)}
                    kind={kindText(row.node, kindCache, texts)}
                    change={compare ? compare.changeOf(row.node.path) : undefined}
                    comparing={!!compare}
                    handlers={handlers}
                  />
                );
              })}
            </div>
          )}
        </div>
      </GlassPanel>
      {menu && <RowContextMenu menu={menu} view={props} onOpen={(node) => (node.is_dir ? onSelect(navigationPath.length - 1, node) : void actions.openItem(...refArgs(node)))} onClose={closeMenu} />}
    </div>
  );
}

interface RowHandlers {
  click(e: MouseEvent, row: Row, index: number): void;
  doubleClick(row: Row): void;
  contextMenu(e: MouseEvent, row: Row): void;
  toggle(node: FileNode): void;
}

interface ListRowProps {
  row: Row;
  index: number;
  /** The row now shows another item than in the last frame: its look changes at once, with no fade. */
  reused: boolean;
  selected: boolean;
  open: boolean;
  loading: boolean;
  kind: string;
  /** While comparing: the row's change (null unchanged, undefined not known yet). */
  change: CompareEntry | null | undefined;
  comparing: boolean;
  handlers: RowHandlers;
}

const ListRow = memo(function ListRow({ row, index, reused, selected, open, loading, kind, change, comparing, handlers }: ListRowProps) {
  const { node } = row;
  const removed = isRemoved(node);
  return (
    <div
      role="row"
      aria-level={row.depth + 1}
      aria-rowindex={index + 1}
      aria-selected={selected}
      aria-expanded={node.is_dir && !removed ? open : undefined}
      aria-disabled={removed || undefined}
      className={`list-grid list-row${comparing ? ' list-grid--compare' : ''}${selected ? ' list-row--selected' : ''}${node.name.startsWith('.') ? ' list-row--hidden' : ''}${reused ? ' list-row--reused' : ''}${removed ? ' list-row--removed' : ''}`}
      style={{ top: index * ROW_HEIGHT }}
      data-testid="list-row"
      data-path={node.path}
      data-depth={row.depth}
      onClick={(e) => handlers.click(e, row, index)}
      onDoubleClick={() => handlers.doubleClick(row)}
      onContextMenu={(e) => handlers.contextMenu(e, row)}
    >
      <span className="list-row__name" role="gridcell" style={{ paddingLeft: row.depth * 20 + 8 }}>
        {node.is_dir && !removed ? (
          <button
            type="button"
            className="list-row__disclosure"
            aria-label={translate(open ? 'collapse_folder' : 'expand_folder')}
            data-testid="list-disclosure"
            onClick={(e) => {
              e.stopPropagation();
              handlers.toggle(node);
            }}
            onDoubleClick={(e) => e.stopPropagation()}
          >
            {loading ? <RefreshIcon size={12} className="list-row__spinner" /> : rowGlyph(open ? 'chevron-down' : 'chevron-right', 14)}
          </button>
        ) : (
          <span className="list-row__disclosure-space" />
        )}
        {node.is_dir ? rowGlyph('folder', 16, '#3b82f6') : rowGlyph('file', 16, typeColor(node.file_type))}
        <span className="list-row__label" title={displayName(node)}>
          {displayName(node)}
        </span>
        {comparing && <StatusMark entry={change} />}
      </span>
      <span className="list-row__size" role="gridcell">
        {removed ? '' : formatSize(node.size)}
      </span>
      {comparing && <ChangeText className="list-row__size" role="gridcell" delta={change?.delta} />}
      <span className="list-row__kind" role="gridcell">
        {kind}
      </span>
    </div>
  );
});

function without(set: ReadonlySet<string>, path: string): Set<string> {
  const next = new Set(set);
  next.delete(path);
  return next;
}
