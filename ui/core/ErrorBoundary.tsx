import { Component, type ErrorInfo, type ReactNode } from 'react';

let renderErrors = 0;

/** How many rendering errors the root boundary has seen in this run. */
export function renderErrorCount(): number {
  return renderErrors;
}

/**
 * Records that a rendering error happened and keeps rendering its children unchanged: the error itself
 * reaches crash reporting through the client's global error handlers.
 */
export class RootErrorBoundary extends Component<{ children: ReactNode }> {
  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    renderErrors += 1;
    console.error('Rendering error caught by the root boundary:', error, info.componentStack);
  }

  override render(): ReactNode {
    return this.props.children;
  }
}
