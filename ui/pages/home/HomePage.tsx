import { useAuth } from "../../shell/auth/AuthProvider";
import { SyncPanel } from "../../sync/SyncPanel";
import { useSync } from "../../sync/SyncProvider";
import { HomeDashboard } from "./HomeDashboard";

/** The dashboard of the signed-in user, on the route /, with the synchronisation card. */
export function HomePage() {
  const { user } = useAuth();
  const { snapshot } = useSync();
  return <HomeDashboard user={user} lastSyncAt={snapshot?.lastSyncAt ?? null} syncPanel={<SyncPanel />} />;
}
