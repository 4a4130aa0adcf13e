// The documents section of an inspection session in the gallery, on a fresh
// account: project "ABC" (Résidence Les Tilleuls) with its OPR session 1,
// three participants (one without e-mail) and two reservations of the
// plumber. A stand-in header shows the session's reference, read again on
// demand; `window.oprGallery` lets the test look at what the page cannot show.
import { useState, type ReactNode } from "react";
import { MemoryRouter } from "react-router";

import { bindAccountDb } from "../../../ui/data/account/accountDb";
import { accountAbsolutePath } from "../../../ui/data/account/accountPaths";
import { getFileOps, makeDirectory } from "../../../ui/data/account/fileOps";
import { oprObservationsRepository } from "../../../ui/data/repositories/opr/oprObservationsRepository";
import type { OprObservation, OprParticipant } from "../../../ui/data/repositories/opr/oprRecords";
import { isOprDocumentLocked, oprDocumentsRepository, oprParticipantsRepository, oprSessionsRepository } from "../../../ui/data/repositories/opr/oprRepository";
import { makeCompany, makeProject } from "../../../ui/data/testing/repoFixtures";
import { OprDocumentsPanel } from "../../../ui/opr/documents/OprDocumentsPanel";
import { sha256File } from "../../../ui/opr/documents/oprDocumentVersions";
import { createOprSession } from "../../../ui/opr/sessionService";
import { Frame } from "./frame";

interface Seeded {
  projectId: string;
  sessionId: string;
  observations: OprObservation[];
  participants: OprParticipant[];
}

async function participant(sessionId: string, companyId: string | null, category: OprParticipant["category"], name: string, role: string, email: string | null, companyName: string | null) {
  return oprParticipantsRepository.create({
    sessionId,
    companyId,
    category,
    name,
    role,
    email,
    attendanceStatus: "present",
    representedBy: null,
    companyNameSnapshot: companyName,
    roleSnapshot: role,
    emailSnapshot: email,
    convokedAt: null,
    convocationReference: null,
    convocationProofNote: null,
    remarks: null,
  });
}

async function seed(): Promise<Seeded> {
  await bindAccountDb("gallery");
  const project = await makeProject({ name: "Résidence Les Tilleuls", reference: "ABC", address: "4 allée des Tilleuls", postalCode: "69003", city: "Lyon" });
  const plumber = await makeCompany("Plomberie Martin", project.id, { email: "contact@plomberie-martin.fr" });
  const session = await createOprSession({ projectId: project.id, title: "OPR bâtiment A", scheduledAt: "2026-03-12T09:00" });
  for (const [companyId, category, name, role, email, companyName] of [
    [null, "moa", "Ville de Lyon", "Maître d’ouvrage", null, "Ville de Lyon"],
    [null, "moe", "Claire Martin", "Architecte", "claire.martin@archipel.fr", "Atelier Archipel"],
    [plumber.id, "enterprise", "Paul Martin", "Chef d’équipe", "paul@plomberie-martin.fr", "Plomberie Martin"],
  ] as const) {
    await participant(session.id, companyId, category, name, role, email, companyName);
  }
  const observations = [
    await oprObservationsRepository.create({ sessionId: session.id, sequence: 1, nature: "defect", findingText: "Fuite sous l’évier du logement A12", companyId: plumber.id, companyNameSnapshot: "Plomberie Martin" }),
    await oprObservationsRepository.create({ sessionId: session.id, sequence: 2, nature: "unfinished", findingText: "Calorifugeage manquant en gaine", companyId: plumber.id, companyNameSnapshot: "Plomberie Martin" }),
  ];
  return { projectId: project.id, sessionId: session.id, observations, participants: await oprParticipantsRepository.findBySessionId(session.id) };
}

function SessionStandIn({ seeded }: { seeded: Seeded }) {
  const [reference, setReference] = useState<string | null>(null);
  const read = async () => setReference((await oprSessionsRepository.findById(seeded.sessionId))?.reference ?? null);
  return (
    <section className="cv-card">
      <h1>OPR bâtiment A (galerie)</h1>
      <p>{reference === null ? "Référence non lue" : `Référence : ${reference}`}</p>
      <button type="button" className="cv-btn cv-btn--secondary" onClick={() => void read()}>
        Relire la session
      </button>
    </section>
  );
}

/** The size of a PNG file decoded by the web view, and the alpha of each given pixel. */
async function pngPixels(path: string, points: ReadonlyArray<[number, number]>) {
  const url = URL.createObjectURL(new Blob([(await getFileOps().readFile(path)) as BlobPart], { type: "image/png" }));
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext("2d")!;
    context.drawImage(image, 0, 0);
    const alphas = points.map(([x, y]) => context.getImageData(x, y, 1, 1).data[3]);
    return { width: image.naturalWidth, height: image.naturalHeight, alphas };
  } finally {
    URL.revokeObjectURL(url);
  }
}

declare global {
  interface Window {
    oprGallery: unknown;
  }
}

/** A global PV with a version 1 made without the generation: a small file and its hash. */
async function seedVersion(seeded: Seeded): Promise<void> {
  const document = await oprDocumentsRepository.create({ sessionId: seeded.sessionId, companyId: null, documentType: "pv_opr", scope: "global", title: "Procès-verbal des opérations préalables à la réception" });
  const folder = accountAbsolutePath(`opr/projects/${seeded.projectId}/sessions/${seeded.sessionId}/documents/${document.id}/v1/`);
  await makeDirectory(folder, { intermediates: true });
  const fileName = "Residence-Les-Tilleuls-PV-OPR-v1.pdf";
  await getFileOps().writeFile(folder + fileName, new TextEncoder().encode("%PDF-1.7 PV des OPR"));
  const contentHash = await sha256File(folder + fileName);
  await oprDocumentsRepository.createVersion({ documentId: document.id, versionNumber: 1, localUri: folder + fileName, fileName, contentHash, generatedAt: new Date().toISOString() });
}

/** The section on a fresh account; with `withVersion`, one version is there from the start. */
export async function oprDocumentsView({ withVersion = false } = {}): Promise<ReactNode> {
  const seeded = await seed();
  if (withVersion) await seedVersion(seeded);
  window.oprGallery = {
    seeded,
    documents: () => oprDocumentsRepository.findBySessionId(seeded.sessionId),
    documentLocked: (documentId: string) => isOprDocumentLocked(documentId),
    renameDocument: (documentId: string) => oprDocumentsRepository.update(documentId, { title: "Autre titre" }),
    pngPixels,
  };
  return (
    <MemoryRouter>
      <Frame>
        <div className="cv-page">
          <SessionStandIn seeded={seeded} />
          <OprDocumentsPanel projectId={seeded.projectId} sessionId={seeded.sessionId} observations={seeded.observations} participants={seeded.participants} canGenerate />
        </div>
      </Frame>
    </MemoryRouter>
  );
}
