// A plain stand-in for the duplicate finder until that screen exists.

import { translate } from '../i18n';
import { GlassPanel } from '../views/chrome';
import { PlusIcon } from '../views/icons';
import { useAppState } from './AppState';
import './screens.css';

export function DuplicateFinderPlaceholder() {
  const { scanPath, setScanState } = useAppState();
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
