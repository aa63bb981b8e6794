// The update dialog: the offered version and its notes, then download progress, installing, and errors.

import { useEffect, useRef, useState } from 'react';
import { useAppActions, useAppSelector } from '../../core/AppState';
import { useModals, ModalFrame } from '../../core/modal';
import { reportError } from '../../core/reporting';
import { runUpdateAndRelaunch, type DownloadProgress, type UpdatePhase } from '../../core/updateFlow';
import { APP_VERSION } from '../../core/version';
import { translate } from '../../i18n';
import { AlertCircleIcon, CloseIcon, DownloadIcon, InfoIcon, RefreshIcon } from '../icons';
import './dialogs.css';

/** The running version as the back end reported it with the update, else the UI's own build setting. */
async function runningVersion(reported: string | undefined): Promise<string> {
  return reported || APP_VERSION;
}

export function UpdateDialog() {
  const updateInfo = useAppSelector((s) => s.updateInfo);
  const { relaunchApp } = useAppActions();
  const modals = useModals();
  const isOpen = modals.isOpen('update');
  const [phase, setPhase] = useState<UpdatePhase>('idle');
  const [percent, setPercent] = useState(0);
  // Known before the query answers, so the first frame already names it.
  const [current, setCurrent] = useState(() => updateInfo?.currentVersion || APP_VERSION);
  const [errorText, setErrorText] = useState('');
  const started = useRef(false);

  useEffect(() => {
    if (!isOpen) return;
    started.current = false;
    setPhase('idle');
    setPercent(0);
    setErrorText('');
    let live = true;
    runningVersion(updateInfo?.currentVersion).then(
      (v) => live && setCurrent(v),
      (err) => {
        console.warn('Failed to get version:', err);
        if (live) setCurrent('');
      },
    );
    return () => {
      live = false;
    };
    // Only a newly opened dialog starts over.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen]);

  if (!updateInfo) return null;
  const close = () => modals.close('update');
  const closable = phase === 'idle' || phase === 'error';

  const upgrade = () => {
    if (started.current) return;
    started.current = true;
    void runUpdateAndRelaunch(updateInfo, {
      setProgress: (p: DownloadProgress) => {
        setPhase(p.phase);
        setPercent(p.percent);
      },
      setError: setErrorText,
      errorMessage: () => translate('update_modal_error'),
      relaunch: relaunchApp,
      delay: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      report: reportError,
    });
  };

  const icon =
    phase === 'idle' ? (
      <DownloadIcon size={32} color="var(--accent-cyan)" className="update-icon--bob" />
    ) : phase === 'error' ? (
      <AlertCircleIcon size={32} color="#f43f5e" />
    ) : (
      <RefreshIcon size={32} color="var(--accent-indigo)" className="update-icon--spin" />
    );

  return (
    <ModalFrame id="update" onClose={closable ? close : undefined} labelledBy="update-title">
      <div className="update-dialog" data-testid="update-dialog" data-phase={phase}>
        {closable && (
          <button type="button" className="update-close" aria-label={translate('close')} data-testid="update-close" onClick={close}>
            <CloseIcon size={10} />
          </button>
        )}
        <div className="update-header">
          <div className="update-icon-box">{icon}</div>
          <h2 className="update-title" id="update-title">
            {translate('update_modal_title')}
          </h2>
          <p className="update-subtitle">{translate(phase === 'error' ? 'update_modal_error' : 'update_modal_desc')}</p>
        </div>
        <div className="update-content">
          {phase === 'idle' && (
            <>
              <div className="update-pill" data-testid="update-version">
                {translate('update_modal_version', { version: updateInfo.version, current })}
              </div>
              {updateInfo.body !== '' && (
                <div className="update-notes" data-testid="update-notes">
                  <div className="update-notes__header">
                    <InfoIcon size={14} />
                    <span>{translate('update_modal_notes')}</span>
                  </div>
                  <div className="update-notes__text">{updateInfo.body}</div>
                </div>
              )}
            </>
          )}
          {phase === 'downloading' && (
            <div className="update-progress">
              <span data-testid="update-percent">{translate('update_modal_downloading', { percent: String(percent) })}</span>
              <div className="update-track">
                <div className="update-fill" style={{ width: `${percent}%` }} />
              </div>
            </div>
          )}
          {phase === 'installing' && (
            <div className="update-progress">
              <span>{translate('update_modal_installing')}</span>
              <div className="update-track">
                <div className="update-sweep" />
              </div>
            </div>
          )}
          {phase === 'error' && errorText !== '' && (
            <div className="update-error" data-testid="update-error">
              {errorText}
            </div>
          )}
        </div>
        {phase === 'idle' && (
          <div className="update-buttons">
            <button type="button" className="update-button update-button--neutral" data-testid="update-later" onClick={close}>
              {translate('update_modal_later')}
            </button>
            <button type="button" className="update-button update-button--primary" data-testid="update-upgrade" onClick={upgrade}>
              {translate('update_modal_upgrade')}
            </button>
          </div>
        )}
        {phase === 'error' && (
          <div className="update-buttons">
            <button type="button" className="update-button update-button--neutral" data-testid="update-cancel" onClick={close}>
              {translate('cancel')}
            </button>
          </div>
        )}
      </div>
    </ModalFrame>
  );
}
