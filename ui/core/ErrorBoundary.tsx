import { Component, type ErrorInfo, type ReactNode } from 'react';

let renderErrors = 0;

/** How many rendering errors the root boundary has seen in this run. */
export function renderErrorCount(): number {
  return renderErrors;
}

/**
 * Records that a rendering error happened and draws no fallback: it renders its children again unchanged,
 * so a passing fault heals and a lasting one goes on to the crash-reporting client's global handlers.
 */
export class RootErrorBoundary extends Component<{ children: ReactNode }> {
  static getDerivedStateFromError(): null {
    renderErrors += 1;
    return null;
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Rendering error caught by the root boundary:', error, info.componentStack);
  }

  override render(): ReactNode {
    return this.props.children;
  }
}
