import type { ComponentType } from 'react';
import type { ViewMode } from '../../core/types';
import { translate } from '../../i18n';
import { ColumnsIcon, GridIcon, ListIcon, PieChartIcon, PlusIcon, RefreshIcon, type IconProps } from '../icons';

const VIEWS: readonly { mode: ViewMode; icon: ComponentType<IconProps>; label: 'view_columns' | 'view_list' | 'view_treemap' | 'view_sunburst' }[] = [
  { mode: 'column', icon: ColumnsIcon, label: 'view_columns' },
  { mode: 'list', icon: ListIcon, label: 'view_list' },
  { mode: 'treemap', icon: GridIcon, label: 'view_treemap' },
  { mode: 'sunburst', icon: PieChartIcon, label: 'view_sunburst' },
];

export function ViewToggleBar({ viewMode, onViewMode, onRescan, onNewScan }: { viewMode: ViewMode; onViewMode(mode: ViewMode): void; onRescan(): void; onNewScan(): void }) {
  return (
    <div className="view-toggle-bar">
      <div className="glass-panel view-switch" role="group">
        {VIEWS.map(({ mode, icon: Icon, label }) => (
          <button
            key={mode}
            type="button"
            className={`view-switch__button${mode === viewMode ? ' view-switch__button--active' : ''}`}
            aria-pressed={mode === viewMode}
            title={translate(label)}
            data-testid={`view-${mode}`}
            onClick={() => onViewMode(mode)}
          >
            <Icon size={14} />
            <span>{translate(label)}</span>
          </button>
        ))}
      </div>
      <button type="button" className="chrome-button" title={translate('rescan')} data-testid="rescan" onClick={onRescan}>
        <RefreshIcon size={14} />
        <span>{translate('rescan')}</span>
      </button>
      <button type="button" className="chrome-button chrome-button--new" title={translate('new_scan')} data-testid="new-scan" onClick={onNewScan}>
        <PlusIcon size={14} />
        <span>{translate('new_scan')}</span>
      </button>
    </div>
  );
}
