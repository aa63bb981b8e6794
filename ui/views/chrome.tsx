// Shared chrome of the views: glass panel, breadcrumb bar, item hover card and the view context-menu look.

import type { CSSProperties, ReactNode } from 'react';
import { translate } from '../i18n';
import type { FileNode } from '../core/types';
import { countPhrase, displayName, formatDateTime, formatSize, percentOneDecimal } from './format';
import { ChevronRightIcon, FileIcon, FolderIcon } from './icons';
import './chrome.css';

export function GlassPanel({ radius = 12, className, style, children }: { radius?: number; className?: string; style?: CSSProperties; children?: ReactNode }) {
  return (
    <div className={`glass-panel${className ? ` ${className}` : ''}`} style={{ borderRadius: radius, ...style }}>
      {children}
    </div>
  );
}

export interface BreadcrumbBarProps {
  /** Labels from the root to the current folder. */
  entries: readonly string[];
  /** Asks for navigation to depth i. */
  onNavigate(depth: number): void;
  ariaLabel?: string;
  testId?: string;
}

export function BreadcrumbBar({ entries, onNavigate, ariaLabel, testId }: BreadcrumbBarProps) {
  const last = entries.length - 1;
  return (
    <nav className="glass-panel breadcrumb-bar" aria-label={ariaLabel} data-testid={testId}>
      {entries.map((label, i) => (
        <span key={i} style={{ display: 'contents' }}>
          {i > 0 && <ChevronRightIcon size={12} className="breadcrumb-sep" />}
          <button
            type="button"
            className="breadcrumb-entry"
            disabled={i === last}
            aria-current={i === last ? 'location' : undefined}
            data-testid={testId ? `${testId}-entry-${i}` : undefined}
            onClick={() => onNavigate(i)}
          >
            {label}
          </button>
        </span>
      ))}
    </nav>
  );
}

export interface ItemHoverCardProps {
  node: FileNode;
  /** The size the view shows for the node. */
  shownSize: number;
  /** Total of the folder on display. */
  folderTotal: number;
  style?: CSSProperties;
}

export function ItemHoverCard({ node, shownSize, folderTotal, style }: ItemHoverCardProps) {
  const counts = node.is_dir ? countPhrase(node, ', ') : undefined;
  const created = node.created != null;
  const modified = node.modified != null;
  return (
    <div className="item-hover-card" style={style} role="tooltip">
      <div className="item-hover-card__header">
        <div className="item-hover-card__title">
          {node.is_dir ? <FolderIcon size={16} color="var(--accent-indigo)" /> : <FileIcon size={16} color="var(--text-secondary)" />}
          <span className="item-hover-card__name">{displayName(node)}</span>
        </div>
        <div className="item-hover-card__subtitle">
          <span className="item-hover-card__size">{formatSize(shownSize)}</span>
          <span className="item-hover-card__percent">({percentOneDecimal(shownSize, folderTotal)}%)</span>
          {counts && (
            <>
              <span className="item-hover-card__bullet">•</span>
              <span>{counts}</span>
            </>
          )}
        </div>
      </div>
      {(created || modified) && (
        <div className="item-hover-card__details">
          {created && (
            <div className="item-hover-card__row">
              <span className="item-hover-card__row-label">{translate('created')}</span>
              <span className="item-hover-card__row-value">{formatDateTime(node.created) ?? ''}</span>
            </div>
          )}
          {modified && (
            <div className="item-hover-card__row">
              <span className="item-hover-card__row-label">{translate('modified')}</span>
              <span className="item-hover-card__row-value">{formatDateTime(node.modified) ?? ''}</span>
            </div>
          )}
        </div>
      )}
    </div>
  );
}

export function ViewMenu({ x, y, children, label }: { x: number; y: number; children: ReactNode; label?: string }) {
  return (
    <div className="view-menu" role="menu" aria-label={label} style={{ left: x, top: y }} onContextMenu={(e) => e.preventDefault()}>
      {children}
    </div>
  );
}

export interface ViewMenuEntryProps {
  icon?: ReactNode;
  label: string;
  onSelect(): void;
  danger?: boolean;
  disabled?: boolean;
  /** Why the entry is disabled, shown on hover. */
  title?: string;
  testId?: string;
}

export function ViewMenuEntry({ icon, label, onSelect, danger, disabled, title, testId }: ViewMenuEntryProps) {
  return (
    <button type="button" role="menuitem" className={`view-menu__entry${danger ? ' view-menu__entry--danger' : ''}`} disabled={disabled} title={title} data-testid={testId} onClick={onSelect}>
      {icon}
      <span>{label}</span>
    </button>
  );
}

export function ViewMenuDivider() {
  return <div className="view-menu__divider" role="separator" />;
}
