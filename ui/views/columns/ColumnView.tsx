// The column browser: one column per folder of the navigation path, side by side.

import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent } from 'react';
import type { FileNode } from '../../core/types';
import { translate } from '../../i18n';
import { GlassPanel } from '../chrome';
import { displayName, formatSize } from '../format';
import { ChevronRightIcon, FileIcon, FolderIcon } from '../icons';
import { RowContextMenu, useRowMenu } from '../workspace/RowContextMenu';
import type { ResultsViewProps } from '../workspace/viewProps';
import { columnClick, columnsOf, columnWidth, draggedWidth, isHighlighted, type Column } from './columns';
import './columns.css';

export function ColumnView(props: ResultsViewProps) {
  const { navigationPath, checkedItems, childrenOf, onSelect, onCheckedChange, actions } = props;
  const [widths, setWidths] = useState<ReadonlyMap<string, number>>(() => new Map());
  const { menu, openAt, close: closeMenu } = useRowMenu();
  const stripRef = useRef<HTMLDivElement>(null);
  const columns = columnsOf(navigationPath);
  const checkedPaths = useMemo(() => new Set(checkedItems.map((n) => n.path)), [checkedItems]);

  // The newest column comes into view whenever the path grows or shrinks.
  useEffect(() => {
    const el = stripRef.current;
    el?.scrollTo?.({ left: el.scrollWidth, behavior: 'smooth' });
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
    openAt(e, node);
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

  return (
    <div className="column-strip" ref={stripRef} data-testid="column-view">
      {columns.map((column) => {
        const { folder } = column;
        const children = childrenOf(folder);
        const entries = children ?? [];
        const count = entries.length;
        return (
          <GlassPanel key={folder.path} className="column" radius={12} style={{ width: columnWidth(widths, folder.path) }}>
            <div
              className="column__header"
              data-testid="column-header"
              onClick={(e) => scrollToColumn(e.currentTarget.parentElement!)}
            >
              <span className="column__title">{folder.name.toUpperCase()}</span>
              <span>{count === 1 ? translate('item_count') : translate('items_count', { count })}</span>
              <div className="column__resize" data-testid="column-resize" onPointerDown={(e) => startResize(e, folder.path)} onClick={(e) => e.stopPropagation()} />
            </div>
            <div
              className="column__list"
              role="listbox"
              aria-label={folder.name}
              aria-multiselectable="true"
              data-testid="column"
              data-path={folder.path}
              onClick={(e) => {
                if (e.target === e.currentTarget) scrollToColumn(e.currentTarget.parentElement!);
              }}
            >
              {children && count === 0 && <div className="column__empty">{translate('folder_empty')}</div>}
              {entries.map((node, index) => (
                <div
                  key={node.path}
                  role="option"
                  tabIndex={0}
                  aria-selected={isHighlighted(node, column, navigationPath, checkedPaths)}
                  className={`column-entry${isHighlighted(node, column, navigationPath, checkedPaths) ? ' column-entry--selected' : ''}${node.name.startsWith('.') ? ' column-entry--hidden' : ''}`}
                  data-testid="column-entry"
                  data-path={node.path}
                  onClick={(e) => click(e, column, node, index)}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter' || e.key === ' ') click(e, column, node, index);
                  }}
                  onContextMenu={(e) => contextMenu(e, column, node)}
                >
                  {node.is_dir ? <FolderIcon size={16} color="#3b82f6" /> : <FileIcon size={16} color="var(--text-secondary)" />}
                  <span className="column-entry__name" title={displayName(node)}>
                    {displayName(node)}
                  </span>
                  <span className="column-entry__size">{formatSize(node.size)}</span>
                  {node.is_dir && <ChevronRightIcon size={12} color="var(--text-muted)" />}
                </div>
              ))}
            </div>
          </GlassPanel>
        );
      })}
      {menu && (
        <RowContextMenu menu={menu} view={props} onOpen={(node) => void actions.openItem(node.path)} onClose={closeMenu} />
      )}
    </div>
  );
}
