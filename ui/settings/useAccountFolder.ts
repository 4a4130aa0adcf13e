// The absolute folder of the signed-in account, resolved again whenever the
// user's id changes; null without a user or when it cannot be resolved.

import { useEffect, useState } from "react";

import { accountDirAbsolute } from "../data/account/accountPaths";

export interface AccountFolder {
  path: string | null;
  /** The resolution failed for a signed-in user. */
  failed: boolean;
}

export function useAccountFolder(userId: string | number | null | undefined): AccountFolder {
  const [folder, setFolder] = useState<AccountFolder>({ path: null, failed: false });
  useEffect(() => {
    setFolder({ path: null, failed: false });
    if (userId === null || userId === undefined) return;
    let current = true;
    accountDirAbsolute(userId).then(
      (path) => current && setFolder({ path, failed: false }),
      () => current && setFolder({ path: null, failed: true }),
    );
    return () => {
      current = false;
    };
  }, [userId]);
  return folder;
}
