import { Component, type ReactNode } from "react";

import { StateScreen } from "./StateScreen";

interface ErrorBoundaryState {
  error: Error | null;
}

/** The last resort: anything outside the routes that fails while rendering shows this screen instead. */
export class ErrorBoundary extends Component<{ children?: ReactNode }, ErrorBoundaryState> {
  state: ErrorBoundaryState = { error: null };

  static getDerivedStateFromError(error: unknown): ErrorBoundaryState {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  private retry = () => {
    this.setState({ error: null });
    // Starts over from scratch, the restoring of the sign-in included.
    window.location.assign("/");
  };

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <StateScreen
        title="Une erreur est survenue"
        message="L'application a rencontré un problème inattendu. Vous pouvez réessayer ou consulter le diagnostic."
        detail={error.message}
        actions={
          <>
            <button type="button" className="cv-btn cv-btn--primary" onClick={this.retry}>
              Réessayer
            </button>
            {/* Outside the router: a full load of the page. */}
            <a className="cv-btn cv-btn--secondary" href="/diagnostic">
              Diagnostic
            </a>
          </>
        }
      />
    );
  }
}
