// UI entry: crash reporting starts in the background, the web view's own context menu is suppressed, and
// the root mounts once the start-up language's texts are at hand (English is built in; another language is
// a small chunk read from memory), so the first screen is drawn in the right language.

import { createRoot } from 'react-dom/client';
import { loadStartupLanguage } from '../core/state/appCore';
import { detectSystemLanguage } from '../i18n';
import { startCrashReporting } from '../core/crashReporting';
import { readIncludeBeta } from '../core/preferences';
import { checkForUpdate } from '../core/updateClient';
import { setStartupUpdateCheck } from '../core/updates';
import { App } from './App';
import './fonts';
import './theme.css';

void startCrashReporting();
document.addEventListener('contextmenu', (e) => e.preventDefault());
detectSystemLanguage();
setStartupUpdateCheck(() => checkForUpdate(readIncludeBeta()));

const container = document.getElementById('root');
if (!container) throw new Error('The root element #root is missing from index.html');
void loadStartupLanguage().then(() => createRoot(container).render(<App />));
