// The UI root: state, dialog stack, and the one container that shows the bars and the current screen.

import { Suspense, useEffect, type ReactNode } from 'react';
import { AppStateProvider, useAppActions, useAppSelector, type AppCore } from '../core/AppState';
import { RootErrorBoundary } from '../core/ErrorBoundary';
import { MenuEventListeners } from '../core/MenuEventListeners';
import { ModalProvider, useModals } from '../core/modal';
import { AppFooter } from './AppFooter';
import { Backdrop } from './Backdrop';
import { AppHeader } from './AppHeader';
import { ScanHeaderExtras } from './compare/ScanHeaderExtras';
import { SandboxDialog } from './dialogs';
import { AboutDialog } from './dialogs/AboutDialog';
import { SettingsDialog } from './dialogs/SettingsDialog';
import { UpdateDialog } from './dialogs/UpdateDialog';
import { GlobalKeyboardHandler } from './workspace/KeyboardHandler';
import { TrashDialogs } from './workspace/TrashDialogs';
import { lazyPart, useShownWhenLoaded, type LazyPart } from './lazyPart';
import { ScanningScreen } from './ScanningScreen';
import { WelcomeScreen } from './WelcomeScreen';
import type { ScanState } from '../core/types';
import './app.css';

// The first screen does not need these: each is a chunk of its own.
const resultsScreen = lazyPart(() => import('./workspace/ResultsWorkspace').then((m) => m.ResultsWorkspace));
const duplicateFinderScreen = lazyPart(() => import('./DuplicateFinderRoute').then((m) => m.DuplicateFinderRoute));
const LAZY_SCREENS: Partial<Record<ScanState, LazyPart>> = { results: resultsScreen, 'duplicate-finder': duplicateFinderScreen };

/** Hands the dialog stack to the state provider so the flows can open dialogs. */
function DialogStackBridge() {
  const { attachDialogs } = useAppActions();
  const modals = useModals();
  useEffect(() => {
    attachDialogs(modals);
    return () => attachDialogs(undefined);
  }, [attachDialogs, modals]);
  return null;
}

function CurrentScreen({ scanState }: { scanState: ScanState }) {
  // Fetched while the scan runs, so its results show the moment it ends.
  useEffect(() => {
    if (scanState === 'scanning') resultsScreen.preload().catch(() => {});
  }, [scanState]);
  const shown = useShownWhenLoaded(scanState, LAZY_SCREENS);
  switch (shown) {
    case 'welcome':
      return <WelcomeScreen />;
    case 'scanning':
      return <ScanningScreen />;
    case 'results':
      return <resultsScreen.Component />;
    case 'duplicate-finder':
      return <duplicateFinderScreen.Component />;
  }
}

function RootContainer() {
  const scanState = useAppSelector((s) => s.scanState);
  const scanResult = useAppSelector((s) => s.scanResult);
  const diskStats = useAppSelector((s) => s.diskStats);
  return (
    <div className="app-root" data-testid="app-root" data-scan-state={scanState}>
      <Backdrop />
      <AppHeader scanState={scanState} scanResult={scanResult} extras={<ScanHeaderExtras />} />
      <main className="app-main">
        <Suspense fallback={null}>
          <CurrentScreen scanState={scanState} />
        </Suspense>
      </main>
      <AppFooter scanState={scanState} diskStats={diskStats} />
      <SandboxDialog />
      <SettingsDialog />
      <AboutDialog />
      <UpdateDialog />
      <TrashDialogs />
    </div>
  );
}

function LanguageKeyedRoot() {
  const activeLanguage = useAppSelector((s) => s.activeLanguage);
  // Rebuilt from scratch on a language change, so every screen redraws in the new language.
  return <RootContainer key={activeLanguage} />;
}

/** Marks the document for end-to-end tests once the root has mounted. */
function AppReadyMarker() {
  useEffect(() => {
    document.documentElement.dataset.appReady = 'true';
  }, []);
  return null;
}

/** `children` sit beside the root container, at the level of the once-registered listeners. */
export function App({ children, core }: { children?: ReactNode; core?: AppCore }) {
  return (
    <RootErrorBoundary>
      <AppReadyMarker />
      <AppStateProvider core={core}>
        <ModalProvider>
          <DialogStackBridge />
          <GlobalKeyboardHandler />
          <MenuEventListeners />
          {children}
          <LanguageKeyedRoot />
        </ModalProvider>
      </AppStateProvider>
    </RootErrorBoundary>
  );
}
