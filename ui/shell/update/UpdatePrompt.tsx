import { useEffect, useState } from "react";

import { openUrl } from "../../platform/opener";
import { APP_EDITION_NAME } from "../branding";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { checkForUpdate, isHttpsUrl, isUpdateDismissed, markUpdateDismissed } from "./updateCheck";

/** How long after start-up the check runs, so that it never competes with the first screen. */
const UPDATE_CHECK_DELAY_MS = 2_500;

interface Offer {
  version: string;
  downloadUrl: string;
}

/**
 * Checks once, a little after start-up, whether a newer version is published
 * and offers to download it. A version answered either way is not offered
 * again; failures are silent.
 */
export function UpdatePrompt() {
  const [offer, setOffer] = useState<Offer | null>(null);

  useEffect(() => {
    let mounted = true;
    const timer = window.setTimeout(() => {
      void checkForUpdate().then((result) => {
        if (!mounted || !result.updateAvailable || !result.remoteVersion) return;
        if (!isHttpsUrl(result.downloadUrl) || isUpdateDismissed(result.remoteVersion)) return;
        setOffer({ version: result.remoteVersion, downloadUrl: result.downloadUrl });
      });
    }, UPDATE_CHECK_DELAY_MS);
    return () => {
      mounted = false;
      window.clearTimeout(timer);
    };
  }, []);

  if (!offer) return null;

  const dismiss = () => {
    markUpdateDismissed(offer.version);
    setOffer(null);
  };

  const download = async () => {
    try {
      await openUrl(offer.downloadUrl);
    } catch {
      // The browser could not be opened: the offer stays, unanswered.
      return;
    }
    dismiss();
  };

  return (
    <ConfirmDialog
      open
      title="Mise à jour disponible"
      message={`Une nouvelle version de ${APP_EDITION_NAME} (${offer.version}) est disponible. Souhaitez-vous la télécharger maintenant ?`}
      confirmLabel="Télécharger"
      cancelLabel="Plus tard"
      onConfirm={() => void download()}
      onCancel={dismiss}
    />
  );
}
