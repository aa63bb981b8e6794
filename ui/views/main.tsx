// UI entry: crash reporting (a chunk of its own) starts in the background, the web view's own context menu is suppressed, and
// the root mounts once the start-up language's texts are at hand (English is built in; another language is
// a small chunk read from memory), so the first screen is drawn in the right language.

import { createRoot } from 'react-dom/client';
import { loadStartupLanguage } from '../core/state/appCore';
import { detectSystemLanguage } from '../i18n';
import { readIncludeBeta } from '../core/preferences';
import { setStartupUpdateCheck } from '../core/updates';
import { App } from './App';
import { followGlass } from './glass';
import { followMotion } from './motion';
import './fonts';
import './theme.css';

// Until the client is there, failures are logged only (see core/reporting).
void import('../core/crashReporting').then(
  (m) => m.startCrashReporting(),
  (err: unknown) => console.error('Failed to load crash reporting:', err),
);
document.addEventListener('contextmenu', (e) => e.preventDefault());
detectSystemLanguage();
// The update client is a small chunk of its own, loaded when the first check runs.
setStartupUpdateCheck(() => import('../core/updateClient').then((m) => m.checkForUpdate(readIncludeBeta())));

const container = document.getElementById('root');
if (!container) throw new Error('The root element #root is missing from index.html');
followMotion({
  doc: document,
  win: window,
  now: () => performance.now(),
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
  watched: container,
});
followGlass({ doc: document, matchMedia: (q) => window.matchMedia(q) });
void loadStartupLanguage().then(() => createRoot(container).render(<App />));
