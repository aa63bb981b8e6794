// The about dialog: product, version, the telemetry notice and links to the web site. Only its button
// closes it (not Escape, not the overlay).

import logoUrl from '../../../assets/logo.svg';
import { useAppActions } from '../../core/AppState';
import { ModalFrame, useModals } from '../../core/modal';
import { PRIVACY_URL, WEBSITE_URL } from '../../core/siteLinks';
import { APP_VERSION } from '../../core/version';
import { translate } from '../../i18n';
import './dialogs.css';

export function AboutDialog() {
  const modals = useModals();
  const { openExternal } = useAppActions();
  const link = (url: string) => (e: React.MouseEvent) => {
    e.preventDefault();
    openExternal(url);
  };
  return (
    <ModalFrame id="about" labelledBy="about-title">
      <div className="about-dialog" data-testid="about-dialog">
        <div className="about-header">
          <div className="about-logo">
            <img src={logoUrl} alt={translate('logo_alt')} draggable={false} />
          </div>
          <h2 className="about-title" id="about-title">
            {translate('about_title')}
          </h2>
        </div>
        <div className="about-body">
          <div className="about-version font-mono" data-testid="about-version">{`${translate('about_version')} ${APP_VERSION}`}</div>
          <p>{translate('about_description')}</p>
          <p className="about-credits">{translate('about_credits')}</p>
          <div className="about-telemetry">
            <p>{translate('about_telemetry_desc')}</p>
            <div className="about-links">
              <a href={WEBSITE_URL} onClick={link(WEBSITE_URL)} data-testid="about-website">
                {translate('about_website_link')}
              </a>
              <span aria-hidden="true">•</span>
              <a href={PRIVACY_URL} onClick={link(PRIVACY_URL)} data-testid="about-privacy">
                {translate('about_privacy_link')}
              </a>
            </div>
          </div>
        </div>
        <button type="button" className="about-close" data-testid="about-close" onClick={() => modals.close('about')}>
          {translate('close')}
        </button>
      </div>
    </ModalFrame>
  );
}
