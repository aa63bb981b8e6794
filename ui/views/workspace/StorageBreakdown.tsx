import type { ChildrenOf } from '../../core/state/children';
import type { FileNode } from '../../core/types';
import { translate } from '../../i18n';
import { formatSize } from '../format';
import { typeColor } from '../theme';
import { storageBreakdown } from './breakdown';

export function StorageBreakdown({ items, childrenOf }: { items: FileNode[]; childrenOf?: ChildrenOf }) {
  const { rows, total } = storageBreakdown(items, childrenOf);
  const title = translate('storage_breakdown');
  return (
    <div className="breakdown" data-testid="storage-breakdown">
      <div className="breakdown__title">{title}</div>
      {total > 0 ? (
        <>
          {/* The legend below says the same in words, so assistive technology reads that instead. */}
          <div className="breakdown__bar" aria-hidden="true">
            {rows.map((r) => (
              <div
                key={r.type}
                className="breakdown__segment"
                style={{ width: `${r.percent}%`, background: typeColor(r.type) }}
                title={`${translate(r.type.toLowerCase() as 'audio')}: ${formatSize(r.bytes)} (${r.percent.toFixed(1)}%)`}
              />
            ))}
          </div>
          <div className="breakdown__legend" role="list" aria-label={title}>
            {rows.map((r) => (
              <div key={r.type} className="breakdown__line" role="listitem" data-testid="breakdown-line" data-type={r.type}>
                <span className="breakdown__dot" style={{ background: typeColor(r.type) }} aria-hidden="true" />
                <span className="breakdown__name">{translate(r.type.toLowerCase() as 'audio')}</span>
                <span className="breakdown__bytes">{formatSize(r.bytes)}</span>
                <span className="breakdown__percent">{`${Math.round(r.percent)}%`}</span>
              </div>
            ))}
          </div>
        </>
      ) : (
        <div className="breakdown__empty">{translate('no_files')}</div>
      )}
    </div>
  );
}
