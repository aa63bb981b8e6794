// How a change between two scans reads in a row or a panel: the signed size in the colour of its direction,
// and the mark of an item that is new or gone.

import { deltaTone, formatDelta } from '../../core/state/compare';
import type { CompareEntry } from '../../core/types';
import { translate } from '../../i18n';
import { formatSize } from '../format';
import './compare.css';

/** Blank for an unchanged item (or one whose change is not known yet). */
export function ChangeText({ delta, className = '', role, showZero }: { delta: number | undefined; className?: string; role?: string; showZero?: boolean }) {
  if (!delta && showZero)
    return (
      <span className={`${className} delta delta--same`} role={role} data-testid="change">
        {formatDelta(0, (b) => formatSize(b))}
      </span>
    );
  if (!delta) return <span className={className} role={role} data-testid="change" />;
  return (
    <span className={`${className} delta delta--${deltaTone(delta)}`} role={role} data-testid="change">
      {formatDelta(delta, (b) => formatSize(b))}
    </span>
  );
}

export function StatusMark({ entry }: { entry: CompareEntry | null | undefined }) {
  if (entry?.status !== 'new' && entry?.status !== 'removed') return null;
  return (
    <span className={`status-mark status-mark--${entry.status}`} data-testid={`status-${entry.status}`}>
      {translate(entry.status === 'new' ? 'item_new' : 'item_removed')}
    </span>
  );
}
