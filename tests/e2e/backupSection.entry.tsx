// The backup section of the settings page, put on a page that has the bridge:
// `window.backupSection.mount(userId, photos = 40)` binds a fresh account with
// a project, a meeting and that many photos, and shows the section in a
// settings card in place of the page's content; `open(userId)` binds an
// account as it stands and shows the section; `sync(email, password)` signs
// in to the cloud and runs a manual synchronisation; `addPhotos(count)` adds
// photos to the account's first meeting; `startSession(email, password)` signs
// in and starts the session's automatic synchronisation as the program does;
// `showSyncCard(email, password)` signs in and shows the synchronisation card
// under the section, its provider starting the session as the program's does.
import { createRoot } from "react-dom/client";

import { bindAccountDb, getDb } from "../../ui/data/account/accountDb";
import { accountAbsolutePath, getAccountRootAbsolute } from "../../ui/data/account/accountPaths";
import { getFileOps, makeDirectory } from "../../ui/data/account/fileOps";
import { photosRepository } from "../../ui/data/repositories/photosRepository";
import { makeMeeting, makeProject } from "../../ui/data/testing/repoFixtures";
import { BackupSection } from "../../ui/settings/backup/BackupSection";
import { AuthContext, type AuthContextValue } from "../../ui/shell/auth/AuthProvider";
import { authService, type AuthUser } from "../../ui/shell/auth/authService";
import { SyncPanel } from "../../ui/sync/SyncPanel";
import { SyncProvider } from "../../ui/sync/SyncProvider";
import { installSync } from "../../ui/sync/installSync";
import { runFullSync, startSessionSync, type SyncRunResult } from "../../ui/sync/syncEngine";

/** Writes `count` photos of the meeting, named from `first` on. */
async function writePhotos(projectId: string, meetingId: string, count: number, first = 1): Promise<void> {
  const folder = accountAbsolutePath("photos/");
  await makeDirectory(folder, { intermediates: true });
  // Enough photos for the export's progress to stay on screen a moment.
  const bytes = new Uint8Array(512 * 1024).map((_, i) => i % 251);
  for (let n = first; n < first + count; n++) {
    const photo = `${folder}facade-${n}.jpg`;
    await getFileOps().writeFile(photo, bytes);
    await photosRepository.create({ projectId, meetingId, localUri: photo, fileName: `facade-${n}.jpg`, isIncludedInReport: true });
  }
}

async function seed(photos: number): Promise<void> {
  const project = await makeProject({ name: "Groupe scolaire Jean Moulin" });
  const meeting = await makeMeeting(project.id, 1, "2026-03-10");
  await writePhotos(project.id, meeting.id, photos);
}

async function addPhotos(count: number): Promise<void> {
  const meeting = await (await getDb()).getFirstAsync<{ id: string; project_id: string }>("SELECT id, project_id FROM meetings ORDER BY number LIMIT 1;");
  if (!meeting) throw new Error("Aucune réunion");
  const { n } = (await (await getDb()).getFirstAsync<{ n: number }>("SELECT COUNT(*) AS n FROM photos;")) ?? { n: 0 };
  await writePhotos(meeting.project_id, meeting.id, count, n + 1);
}

/** Binds the account (a binding finishes what a restore cut short left) and shows the section. */
async function open(userId: string): Promise<string> {
  await bindAccountDb(userId);
  const host = document.createElement("main");
  host.className = "cv-page";
  host.style.padding = "24px";
  document.body.replaceChildren(host);
  createRoot(host).render(
    <section className="cv-card" aria-labelledby="backup-title">
      <h2 id="backup-title">Export / sauvegarde</h2>
      <BackupSection />
    </section>,
  );
  return getAccountRootAbsolute();
}

async function mount(userId: string, photos = 40): Promise<string> {
  await bindAccountDb(userId);
  await seed(photos);
  return open(userId);
}

async function signIn(email: string, password: string): Promise<void> {
  try {
    await authService.login({ email, password });
  } catch (error) {
    throw new Error(`Connexion impossible : ${JSON.stringify(error)}`);
  }
}

async function sync(email: string, password: string): Promise<SyncRunResult> {
  await signIn(email, password);
  return runFullSync({ manual: true, fullPull: true, waitForFiles: true });
}

let installed = false;

async function startSession(email: string, password: string): Promise<void> {
  await signIn(email, password);
  if (!installed) installSync();
  installed = true;
  await startSessionSync();
}

async function showSyncCard(email: string, password: string): Promise<void> {
  await signIn(email, password);
  const user: AuthUser = await authService.me();
  if (!installed) installSync();
  installed = true;
  const idle = async () => undefined;
  const auth: AuthContextValue = { user, loading: false, bootstrapping: false, localDbError: null, sessionNotice: null, dismissSessionNotice: () => undefined, signIn: idle, signOut: idle, refreshUser: idle, retryLocalDbBind: idle };
  const host = document.createElement("div");
  host.style.padding = "0 24px 24px";
  document.body.append(host);
  createRoot(host).render(
    <AuthContext.Provider value={auth}>
      <SyncProvider>
        <SyncPanel />
      </SyncProvider>
    </AuthContext.Provider>,
  );
}

Object.assign(window, { backupSection: { mount, open, sync, addPhotos, startSession, showSyncCard } });
