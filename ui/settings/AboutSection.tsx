// Card "Application": the version, the cloud API in use, the update check
// with the installer's download, and the public web site.

import { useRef, useState } from "react";

import { openUrl } from "../platform/opener";
import { getApiBaseUrl, getAppVersion, getWebsiteBaseUrl } from "../shell/config";
import { checkForUpdate, type UpdateCheckResult } from "../shell/update/updateCheck";

/** Hands an address to the default browser; one that cannot be opened is left unanswered, as elsewhere in the program. */
function openInBrowser(url: string): void {
  openUrl(url).catch(() => undefined);
}

export function AboutSection() {
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<UpdateCheckResult | null>(null);
  const running = useRef(false);

  const check = async () => {
    if (running.current) return;
    running.current = true;
    setChecking(true);
    try {
      setResult(await checkForUpdate());
    } finally {
      running.current = false;
      setChecking(false);
    }
  };

  const website = getWebsiteBaseUrl();
  return (
    <>
      <dl className="cv-dl">
        <dt>Version application</dt>
        <dd>{getAppVersion()}</dd>
        <dt>API configurée</dt>
        <dd>{getApiBaseUrl()}</dd>
      </dl>
      <div className="cv-form-actions cv-form-actions--wrap">
        <button type="button" className="cv-btn cv-btn--secondary" disabled={checking} onClick={() => void check()}>
          {checking ? "Vérification…" : "Vérifier les mises à jour"}
        </button>
        <button type="button" className="cv-btn cv-btn--secondary" onClick={() => openInBrowser(website)}>
          Ouvrir le site Corvalinde
        </button>
        {result?.updateAvailable ? (
          <button type="button" className="cv-btn cv-btn--primary" onClick={() => openInBrowser(result.downloadUrl ?? `${website}/downloads/Corvalinde-setup.exe`)}>
            {`Télécharger ${result.remoteVersion ?? ""}`}
          </button>
        ) : null}
      </div>
      {result ? <p className="cv-hint">{result.detail}</p> : null}
      <p className="cv-hint">Consultez le site Corvalinde pour les notes de version.</p>
    </>
  );
}
