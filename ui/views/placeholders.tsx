// A plain stand-in for the duplicate finder until that screen exists.

import { translate } from '../i18n';
import { useAppActions, useAppSelector } from '../core/AppState';
import { GlassPanel } from './chrome';
import { PlusIcon } from './icons';
import './screens.css';

export function DuplicateFinderPlaceholder() {
  const scanPath = useAppSelector((s) => s.scanPath);
  const { setScanState } = useAppActions();
  return (
    <div className="placeholder-screen" data-testid="duplicate-finder-screen">
      <GlassPanel className="placeholder-card">
        <span>{translate('duplicate_finder')}</span>
        <span className="font-mono">{scanPath}</span>
        <button type="button" className="chrome-button chrome-button--new" data-testid="new-scan" onClick={() => setScanState('welcome')}>
          <PlusIcon size={14} />
          <span>{translate('new_scan')}</span>
        </button>
      </GlassPanel>
    </div>
  );
}
