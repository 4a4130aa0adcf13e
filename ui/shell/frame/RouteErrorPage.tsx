import { isRouteErrorResponse, Link, useRouteError } from "react-router";

import { StateScreen } from "./StateScreen";

/** What went wrong, as one line: the router's status, the error's message, or "Erreur inconnue". */
export function routeErrorDetail(error: unknown): string {
  if (isRouteErrorResponse(error)) return `${error.status} ${error.statusText}`;
  if (error instanceof Error) return error.message;
  return "Erreur inconnue";
}

/** Shown in place of a route (the frame included) whose page failed to render or load. */
export function RouteErrorPage() {
  const error = useRouteError();
  return (
    <StateScreen
      title="Page inaccessible"
      message="Impossible d'afficher cette section de l'application."
      detail={routeErrorDetail(error)}
      actions={
        <>
          <Link className="cv-btn cv-btn--primary" to="/">
            Accueil
          </Link>
          <Link className="cv-btn cv-btn--secondary" to="/diagnostic">
            Diagnostic
          </Link>
        </>
      }
    />
  );
}
