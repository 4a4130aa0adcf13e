// The synchronisation card of a signed-in account, mounted in the real
// window in place of its page, for the smoke suite: the demo account signs
// in at the fake cloud, its database is bound, and the card runs.
import { createRoot } from "react-dom/client";

import styles from "../../ui/shell/styles.css?inline";
import { bindAccountDb } from "../../ui/data/account/accountDb";
import { accountAbsolutePath } from "../../ui/data/account/accountPaths";
import { getFileOps, makeDirectory } from "../../ui/data/account/fileOps";
import { photosRepository } from "../../ui/data/repositories/photosRepository";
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

/** A photo of the project `projectId` taken on this computer: its file in the account folder and its row. */
async function createLocalPhoto(projectId: string): Promise<string> {
  const path = accountAbsolutePath("photos/facade.jpg");
  await makeDirectory(path.slice(0, path.lastIndexOf("/")), { intermediates: true });
  await getFileOps().writeFile(path, new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 0xff, 0xd9]));
  return (await photosRepository.create({ projectId, localUri: path, fileName: "facade.jpg", isIncludedInReport: true })).id;
}

/** The names of the live projects of this computer, sorted. */
async function localProjectNames(): Promise<string[]> {
  return (await projectsRepository.findAll()).map((project) => project.name).sort();
}

Object.assign(window, { showSyncRoad, createLocalProject, createLocalPhoto, localProjectNames });
