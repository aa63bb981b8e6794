// The UI root: state, dialog stack, and the one container that shows the bars and the current screen.

import { useEffect, type ReactNode } from 'react';
import { AppFooter } from '../views/AppFooter';
import { AppHeader } from '../views/AppHeader';
import { AppStateProvider, useAppState } from './AppState';
import { AboutDialog } from '../views/dialogs/AboutDialog';
import { SettingsDialog } from '../views/dialogs/SettingsDialog';
import { UpdateDialog } from '../views/dialogs/UpdateDialog';
import { SandboxDialog } from './dialogs';
import { RootErrorBoundary } from './ErrorBoundary';
import { MenuEventListeners } from './MenuEventListeners';
import { ModalProvider, useModals } from './modal';
import { DuplicateFinderRoute } from './DuplicateFinderRoute';
import { ResultsPlaceholder } from './placeholders';
import { ScanningScreen } from './ScanningScreen';
import { WelcomeScreen } from './WelcomeScreen';
import './app.css';

/** Hands the dialog stack to the state provider so the flows can open dialogs. */
function DialogStackBridge() {
  const { attachDialogs } = useAppState();
  const modals = useModals();
  useEffect(() => {
    attachDialogs(modals);
    return () => attachDialogs(undefined);
  }, [attachDialogs, modals]);
  return null;
}

function CurrentScreen() {
  const { scanState } = useAppState();
  switch (scanState) {
    case 'welcome':
      return <WelcomeScreen />;
    case 'scanning':
      return <ScanningScreen />;
    case 'results':
      return <ResultsPlaceholder />;
    case 'duplicate-finder':
      return <DuplicateFinderRoute />;
  }
}

function RootContainer() {
  const { scanState, scanResult, diskStats } = useAppState();
  return (
    <div className="app-root" data-testid="app-root" data-scan-state={scanState}>
      <div className="app-backdrop" aria-hidden="true" />
      <AppHeader scanState={scanState} scanResult={scanResult} />
      <main className="app-main">
        <CurrentScreen />
      </main>
      <AppFooter scanState={scanState} diskStats={diskStats} />
      <SandboxDialog />
      <SettingsDialog />
      <AboutDialog />
      <UpdateDialog />
    </div>
  );
}

function LanguageKeyedRoot() {
  const { activeLanguage } = useAppState();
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
export function App({ children }: { children?: ReactNode }) {
  return (
    <RootErrorBoundary>
      <AppReadyMarker />
      <AppStateProvider>
        <ModalProvider>
          <DialogStackBridge />
          <MenuEventListeners />
          {children}
          <LanguageKeyedRoot />
        </ModalProvider>
      </AppStateProvider>
    </RootErrorBoundary>
  );
}
