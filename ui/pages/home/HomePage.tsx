import { useAuth } from "../../shell/auth/AuthProvider";
import { HomeDashboard } from "./HomeDashboard";

/** The dashboard of the signed-in user, on the route /. */
export function HomePage() {
  const { user } = useAuth();
  // The synchronisation card and its last-success time join when the synchronisation provider lands.
  return <HomeDashboard user={user} lastSyncAt={null} />;
}
