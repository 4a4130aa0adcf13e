// Card "Stockage": where the account's files live on this computer, the cloud
// storage in use, and the way to the media library.

import { useEffect, useState } from "react";
import { Link } from "react-router";

import { usageApi, type StorageUsage } from "../shell/api/usageApi";
import { useAuth } from "../shell/auth/AuthProvider";
import { useSync } from "../sync/SyncProvider";
import { ownErrorMessageOr } from "./failureText";
import { storageLine } from "./storageFigures";
import { useAccountFolder } from "./useAccountFolder";

/** The storage block of the last cloud status, when it carries one. */
function snapshotStorage(block: unknown): StorageUsage | null {
  return typeof block === "object" && block !== null ? (block as StorageUsage) : null;
}

export function StorageSection() {
  const { user } = useAuth();
  const { snapshot } = useSync();
  const folder = useAccountFolder(user?.id);
  const organizationId = user?.organization_id ?? null;
  const fromSnapshot = snapshotStorage(snapshot?.cloudStatus?.storage);
  const [requested, setRequested] = useState<StorageUsage | null>(null);
  const [storageError, setStorageError] = useState<string | null>(null);

  useEffect(() => {
    setRequested(null);
    setStorageError(null);
    if (fromSnapshot !== null || organizationId === null) return;
    let current = true;
    usageApi.getStorage().then(
      (usage) => current && setRequested(usage),
      (error) => current && setStorageError(ownErrorMessageOr(error, "Quota cloud indisponible.")),
    );
    return () => {
      current = false;
    };
    // The snapshot's block is followed by its figures.
  }, [fromSnapshot === null, organizationId]);

  const usage = fromSnapshot ?? requested;
  const folderText = user ? (folder.path ?? (folder.failed ? "Indisponible" : "—")) : "—";
  return (
    <dl className="cv-dl">
      <dt>Dossier local du compte</dt>
      <dd>{folderText}</dd>
      <dt>Stockage cloud</dt>
      <dd>{usage ? storageLine(usage) : (storageError ?? "—")}</dd>
      <dt>Photos / rapports</dt>
      <dd>Stockés localement sous le dossier compte (sync cloud optionnelle).</dd>
      <dt>Gestion</dt>
      <dd>
        <Link className="cv-link" to="/medias">
          Voir la gestion des médias
        </Link>
      </dd>
    </dl>
  );
}
