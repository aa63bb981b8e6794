// The settings block of the scan history: whether completed scans are kept, and clearing what is kept
// after a confirmation in place.

import { useState } from 'react';
import { useAppActions } from '../../core/AppState';
import { PREF_KEYS, readKeepHistory, writePref } from '../../core/preferences';
import { logFailure } from '../../core/reporting';
import { translate } from '../../i18n';
import { AlertCircleIcon, CheckCircleIcon, TrashIcon } from '../icons';
import { SwitchRow } from './SettingsRows';

type ClearPhase = 'idle' | 'confirming' | 'clearing' | 'cleared' | 'error';

export function HistorySettings() {
  const { clearScanHistory } = useAppActions();
  const [keep, setKeep] = useState(readKeepHistory);
  const [phase, setPhase] = useState<ClearPhase>('idle');
  const clear = () => {
    setPhase('clearing');
    clearScanHistory().then(
      () => setPhase('cleared'),
      (err) => {
        logFailure('clear scan history', err, true);
        setPhase('error');
      },
    );
  };
  return (
    <section className="settings-block" data-testid="settings-history">
      <h3 className="settings-block__title">{translate('settings_history_title')}</h3>
      <SwitchRow
        title={translate('settings_keep_history')}
        desc={translate('settings_keep_history_desc')}
        checked={keep}
        onChange={() => {
          setKeep(!keep);
          writePref(PREF_KEYS.keepHistory, String(!keep));
        }}
        testId="settings-keep-history"
      />
      {phase === 'confirming' ? (
        <div className="settings-confirm" role="alertdialog" aria-label={translate('settings_clear_history')} data-testid="settings-clear-confirm">
          <p className="settings-block__desc">{translate('settings_clear_history_confirm')}</p>
          <div className="settings-confirm__actions">
            <button type="button" className="settings-button settings-button--small" data-testid="settings-clear-cancel" onClick={() => setPhase('idle')}>
              {translate('cancel')}
            </button>
            <button type="button" className="settings-button settings-button--small settings-button--danger" data-testid="settings-clear-confirm-button" onClick={clear}>
              <TrashIcon size={13} />
              <span>{translate('settings_clear_history')}</span>
            </button>
          </div>
        </div>
      ) : (
        <div>
          <button type="button" className="settings-button" disabled={phase === 'clearing'} data-testid="settings-clear-history" onClick={() => setPhase('confirming')}>
            <TrashIcon size={13} />
            <span>{translate('settings_clear_history')}</span>
          </button>
        </div>
      )}
      {phase === 'cleared' && (
        <div className="settings-up-to-date" role="status" data-testid="settings-history-cleared">
          <CheckCircleIcon size={13} />
          <span>{translate('settings_history_cleared')}</span>
        </div>
      )}
      {phase === 'error' && (
        <div className="settings-error" role="alert" data-testid="settings-history-error">
          <AlertCircleIcon size={14} />
          <span>{translate('err_clear_history')}</span>
        </div>
      )}
    </section>
  );
}
