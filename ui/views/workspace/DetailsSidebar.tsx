// The panel beside the views: what the selection is, how its bytes split by category, and its action.

import type { ChildrenOf } from '../../core/state/children';
import { dropNestedItems } from '../../core/state/selection';
import { hasFileBehind, trashActionState } from '../../core/state/actions';
import { isRemoved } from '../../core/state/compare';
import { isSparse, sizeIn } from '../../core/sizes';
import type { CompareEntry, FileNode } from '../../core/types';
import { translate } from '../../i18n';
import { ChangeText, StatusMark } from '../compare/ChangeText';
import { countParts, formatDateTime, formatSize, isOtherAggregate, isSystemOverhead } from '../format';
import { FileIcon, FolderIcon, HardDriveIcon, TrashIcon } from '../icons';
import { selectionTotal } from './breakdown';
import { HoverBubble, InfoContent } from './HoverBubble';
import { StorageBreakdown } from './StorageBreakdown';

export interface DetailsSidebarProps {
  checkedItems: FileNode[];
  scanResult: FileNode;
  isSandboxed: boolean | undefined;
  /** The treemap and sunburst show no action button. */
  hideAction: boolean;
  /** Runs the move to the Trash on the selection (which reveals an item a sandbox keeps). */
  onTrashAction(): void;
  childrenOf?: ChildrenOf;
  /** While comparing: the single selected item's change (null unchanged, undefined not known yet). */
  compareEntry?: CompareEntry | null;
  comparing?: boolean;
  /** On an opened saved scan: whether a path is on this computer. */
  present?: (path: string) => boolean;
}

function Card({ icon, name, meta, counts }: { icon: React.ReactNode; name: string; meta: React.ReactNode; counts?: string[] }) {
  return (
    <div className="sidebar-card">
      <div className="sidebar-card__icon">{icon}</div>
      <div className="sidebar-card__text">
        <div className="sidebar-card__name" title={name} data-testid="sidebar-name">
          {name}
        </div>
        <div className="sidebar-card__meta">{meta}</div>
        {counts && counts.length > 0 && (
          <div className="sidebar-card__counts">
            {counts.map((c, i) => (
              <span key={c}>
                {i > 0 && <span className="sidebar-bullet">• </span>}
                {c}
              </span>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

const Size = ({ bytes }: { bytes: number }) => (
  <span className="sidebar-size" data-testid="sidebar-size">
    {formatSize(bytes)}
  </span>
);
const Bullet = () => <span className="sidebar-bullet">•</span>;

/** Why an entry reads as it does: not read, not entered, or sized unlike its length on disk. */
export function nodeMarks(node: FileNode): string[] {
  const marks: string[] = [];
  if (node.kind === 'unreadable' || node.kind === 'unreadable_folder') marks.push('could_not_be_read');
  if (node.kind === 'other_file_system') marks.push('other_file_system');
  if (node.kind === 'kernel_file_system') marks.push('kernel_file_system');
  if (isSparse(node)) marks.push('sparse_file');
  if (node.hard_linked) marks.push('hard_linked');
  return marks;
}

/** The item in the older scan and now: before, after and the signed change. */
function CompareRows({ node, entry }: { node: FileNode; entry: CompareEntry | null }) {
  const before = entry ? entry.old_size : node.size;
  const after = entry ? entry.new_size : node.size;
  return (
    <div className="sidebar-dates sidebar-compare" data-testid="sidebar-compare">
      <div className="sidebar-dates__row">
        <span className="sidebar-dates__label">{translate('compare_before')}</span>
        <span className="sidebar-dates__value">{formatSize(before)}</span>
      </div>
      <div className="sidebar-dates__row">
        <span className="sidebar-dates__label">{translate('compare_after')}</span>
        <span className="sidebar-dates__value">{formatSize(after)}</span>
      </div>
      <div className="sidebar-dates__row">
        <span className="sidebar-dates__label">{translate('column_change')}</span>
        <span className="sidebar-dates__value">{entry && entry.delta !== 0 ? <ChangeText delta={entry.delta} /> : formatSize(0)}</span>
      </div>
    </div>
  );
}

/** Both figures of one item: its length and, when the back end measured it, its space on disk. */
function SizeRows({ node }: { node: FileNode }) {
  if (node.disk_size == null) return null;
  const rows = [
    ['settings_sizes_logical', sizeIn(node, 'logical')],
    ['size_on_disk', sizeIn(node, 'disk')],
  ] as const;
  return (
    <div className="sidebar-dates" data-testid="sidebar-sizes">
      {rows.map(([key, bytes]) => (
        <div key={key} className="sidebar-dates__row">
          <span className="sidebar-dates__label">{translate(key)}</span>
          <span className="sidebar-dates__value">{formatSize(bytes)}</span>
        </div>
      ))}
    </div>
  );
}

export function DetailsSidebar({ checkedItems, scanResult, isSandboxed, hideAction, onTrashAction, childrenOf, compareEntry, comparing, present }: DetailsSidebarProps) {
  if (!checkedItems.length) return null;
  const single = checkedItems.length === 1 ? checkedItems[0] : undefined;
  const overhead = single && isSystemOverhead(single);
  const total = selectionTotal(checkedItems);
  const trash = trashActionState({ items: checkedItems, root: scanResult, sandboxed: isSandboxed, present });
  const action = hideAction || !trash.offered ? undefined : trash;

  let body: React.ReactNode;
  if (overhead) {
    body = (
      <>
        <Card
          icon={<HardDriveIcon size={24} color="var(--accent-cyan)" />}
          name={translate('unscanned_space')}
          meta={
            <>
              <span>{translate('system_reserve')}</span>
              <Bullet />
              <Size bytes={total} />
            </>
          }
        />
        <div className="sidebar-path sidebar-path--muted">{translate('system_reserved_area')}</div>
        <div className="sidebar-explain">
          <p>{translate('system_overhead_desc1')}</p>
          <p>{translate('system_overhead_desc2')}</p>
        </div>
      </>
    );
  } else if (!single) {
    body = <Card icon={<FolderIcon size={24} color="var(--accent-purple)" />} name={translate('items_count', { count: checkedItems.length })} meta={<Size bytes={total} />} />;
  } else {
    const dates = [
      ['created', single.created],
      ['modified', single.modified],
    ] as const;
    body = (
      <>
        <Card
          icon={single.is_dir ? <FolderIcon size={24} color="var(--accent-indigo)" /> : <FileIcon size={24} color="var(--text-secondary)" />}
          name={isOtherAggregate(single) ? translate('other') : single.name}
          meta={
            <>
              <span>{translate(single.is_dir ? 'folder' : 'file')}</span>
              <Bullet />
              {isRemoved(single) ? <span>{translate('item_removed')}</span> : <Size bytes={single.size} />}
              {comparing && compareEntry?.status === 'new' && <StatusMark entry={compareEntry} />}
            </>
          }
          counts={single.is_dir ? countParts(single.dir_count, single.file_count) : undefined}
        />
        {nodeMarks(single).length > 0 && (
          <ul className="sidebar-marks" data-testid="sidebar-marks">
            {nodeMarks(single).map((key) => (
              <li key={key} className={`sidebar-mark sidebar-mark--${key}`}>
                {translate(key)}
              </li>
            ))}
          </ul>
        )}
        {comparing && compareEntry !== undefined && <CompareRows node={single} entry={compareEntry} />}
        {present && hasFileBehind(single) && !present(single.path) && (
          <p className="sidebar-note" data-testid="sidebar-not-here">
            {translate('not_on_this_computer')}
          </p>
        )}
        {!isRemoved(single) && <SizeRows node={single} />}
        {dates.some(([, v]) => v != null) && (
          <div className="sidebar-dates">
            {dates.map(([key, value]) =>
              value != null ? (
                <div key={key} className="sidebar-dates__row">
                  <span className="sidebar-dates__label">{translate(key)}</span>
                  <span className="sidebar-dates__value">{formatDateTime(value) ?? ''}</span>
                </div>
              ) : null,
            )}
          </div>
        )}
        {/* A long path, or a large text size, makes this box scroll: the keyboard can reach it to scroll it. */}
        <div className="sidebar-path" title={single.path} data-testid="sidebar-path" tabIndex={0}>
          {single.path}
        </div>
      </>
    );
  }

  return (
    <aside className="details-sidebar" data-testid="details-sidebar">
      <div className="details-sidebar__title">{translate(single ? 'item_details' : 'selected_items')}</div>
      {body}
      {!overhead && <StorageBreakdown items={dropNestedItems(checkedItems)} childrenOf={childrenOf} />}
      {action && (
        <div className="details-sidebar__action">
          {action.mode === 'reveal' ? (
            <HoverBubble content={<InfoContent text={translate('tooltip_undeletable_single', { thisItem: translate(single?.is_dir ? 'this_folder_tooltip' : 'this_file_tooltip') })} />}>
              <button type="button" className="sidebar-action" data-testid="sidebar-action" onClick={onTrashAction}>
                <TrashIcon size={16} />
                <span>{translate('reveal_in_finder_to_delete')}</span>
              </button>
            </HoverBubble>
          ) : (
            <HoverBubble
              content={
                action.enabled || !action.tooltip ? undefined : (
                  <InfoContent text={translate(action.tooltip.key === 'not_on_this_computer' ? 'not_on_this_computer' : 'tooltip_undeletable_multiple')} />
                )
              }
            >
              <button type="button" className="sidebar-action" data-testid="sidebar-action" disabled={!action.enabled} onClick={onTrashAction}>
                <TrashIcon size={16} />
                <span>{translate(action.label, { count: action.count })}</span>
              </button>
            </HoverBubble>
          )}
        </div>
      )}
    </aside>
  );
}
