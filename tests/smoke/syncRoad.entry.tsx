// The synchronisation card of a signed-in account, mounted in the real
// window in place of its page, for the smoke suite: the demo account signs
// in at the fake cloud, its database is bound, and the card runs.
import { createRoot } from "react-dom/client";

import styles from "../../ui/shell/styles.css?inline";
import { bindAccountDb } from "../../ui/data/account/accountDb";
import { projectsRepository } from "../../ui/data/repositories/projectsRepository";
import { makeProject } from "../../ui/data/testing/repoFixtures";
import { apiClient } from "../../ui/shell/api/apiClient";
import { AuthContext, type AuthContextValue } from "../../ui/shell/auth/AuthProvider";
import { authService, type AuthUser } from "../../ui/shell/auth/authService";
import { installSync } from "../../ui/sync/installSync";
import { SyncPanel } from "../../ui/sync/SyncPanel";
import { SyncProvider } from "../../ui/sync/SyncProvider";

const nothing = async () => undefined;

async function showSyncRoad(email: string, password: string): Promise<void> {
  installSync();
  await authService.login({ email, password });
  const user = await apiClient.get<AuthUser>("/api/me");
  await bindAccountDb(user.id);
  const style = document.createElement("style");
  style.textContent = styles;
  document.head.append(style);
  const host = document.createElement("div");
  host.id = "root";
  document.body.replaceChildren(host);
  const auth: AuthContextValue = { user, loading: false, bootstrapping: false, localDbError: null, sessionNotice: null, dismissSessionNotice: () => undefined, signIn: nothing, signOut: nothing, refreshUser: nothing, retryLocalDbBind: nothing };
  createRoot(host).render(
    <AuthContext.Provider value={auth}>
      <main className="cv-home">
        <SyncProvider>
          <SyncPanel />
        </SyncProvider>
      </main>
    </AuthContext.Provider>,
  );
}

/** A project made on this computer, as the project form makes it. */
async function createLocalProject(name: string): Promise<string> {
  return (await makeProject({ name, city: "Lyon" })).id;
}

/** The names of the live projects of this computer, sorted. */
async function localProjectNames(): Promise<string[]> {
  return (await projectsRepository.findAll()).map((project) => project.name).sort();
}

Object.assign(window, { showSyncRoad, createLocalProject, localProjectNames });
