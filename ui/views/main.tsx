// UI entry: crash reporting starts in the background, the web view's own context menu is suppressed, and
// the root mounts.

import { createRoot } from 'react-dom/client';
import { detectSystemLanguage } from '../i18n';
import { startCrashReporting } from '../core/crashReporting';
import { App } from './App';
import './fonts';
import './theme.css';

void startCrashReporting();
document.addEventListener('contextmenu', (e) => e.preventDefault());
detectSystemLanguage();

const container = document.getElementById('root');
if (!container) throw new Error('The root element #root is missing from index.html');
createRoot(container).render(<App />);
