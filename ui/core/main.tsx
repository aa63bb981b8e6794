// UI entry: crash reporting starts in the background, the web view's own context menu is suppressed, and
// the root mounts.

import { createRoot } from 'react-dom/client';
import { detectSystemLanguage } from '../i18n';
import '../views/fonts';
import '../views/theme.css';
import { App } from './App';
import { startCrashReporting } from './crashReporting';
import { readIncludeBeta } from './preferences';
import { checkForUpdate } from './updateClient';
import { setStartupUpdateCheck } from './updates';

void startCrashReporting();
document.addEventListener('contextmenu', (e) => e.preventDefault());
detectSystemLanguage();
setStartupUpdateCheck(() => checkForUpdate(readIncludeBeta()));

const container = document.getElementById('root');
if (!container) throw new Error('The root element #root is missing from index.html');
createRoot(container).render(<App />);
