// Open observations of the project's site meetings turned into reservations
// of a session, all or nothing: the rows are written in one transaction, and
// a failure removes the files copied by the call. The photo folders of the
// new reservations are marked before the copies start, so that the copies of
// an import cut short by the program's end are removed at the next binding.

import { getDb } from "../../data/account/accountDb";
import { deleteFilesQuietly, findAccountFile } from "../../data/account/accountFiles";
import { markUnfinishedFolders } from "../../data/account/unfinishedFolders";
import { newId } from "../../data/db/ids";
import { withTransaction } from "../../data/db/transaction";
import { companiesRepository } from "../../data/repositories/companiesRepository";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import { meetingsRepository, type Meeting } from "../../data/repositories/meetingsRepository";
import type { Observation } from "../../data/repositories/observationRecords";
import { observationsRepository } from "../../data/repositories/observationsRepository";
import { observationSubcategoriesRepository } from "../../data/repositories/observationSubcategoriesRepository";
import { oprObservationsRepository } from "../../data/repositories/opr/oprObservationsRepository";
import type { OprObservation, OprSession } from "../../data/repositories/opr/oprRecords";
import { oprSessionsRepository } from "../../data/repositories/opr/oprRepository";
import { photosRepository, type Photo } from "../../data/repositories/photosRepository";
import { createOprObservation } from "../reservations/reservationService";
import { copyOprPhoto, createOprPhotoRow, oprObservationMediaDir, prepareOprPhotoFolder } from "../reservations/oprPhotos";
import { assertNotAlreadyConverted, isConvertibleToOpr, toOprObservationDraft } from "../sessionService";

export interface ConvertibleMeetingGroup {
  meeting: Meeting;
  observations: { observation: Observation; photos: Photo[] }[];
}

export interface MeetingObservationImport {
  sourceObservationId: string;
  photoIds: readonly string[];
  /** Blank means the observation's own text. */
  requiredCorrectionText?: string | null;
}

async function sessionOfProject(projectId: string, sessionId: string): Promise<OprSession> {
  const session = await oprSessionsRepository.findById(sessionId);
  if (!session || session.projectId !== projectId) throw new Error("Session OPR introuvable pour ce chantier.");
  return session;
}

async function convertedSources(sessionId: string): Promise<string[]> {
  return (await oprObservationsRepository.findBySessionId(sessionId)).map((o) => o.sourceObservationId).filter((id): id is string => id !== null);
}

/** Meeting by meeting (newest first), the observations that may still become reservations of the session, with their photos. */
export async function listConvertibleMeetingObservations(projectId: string, sessionId: string): Promise<ConvertibleMeetingGroup[]> {
  await sessionOfProject(projectId, sessionId);
  const sources = new Set(await convertedSources(sessionId));
  const groups: ConvertibleMeetingGroup[] = [];
  for (const meeting of await meetingsRepository.findByProjectId(projectId)) {
    const retained = (await observationsRepository.findByMeetingId(meeting.id)).filter((o) => !sources.has(o.id) && isConvertibleToOpr(o));
    if (retained.length === 0) continue;
    const observations = [];
    for (const observation of retained) observations.push({ observation, photos: await photosRepository.findByObservationId(observation.id) });
    groups.push({ meeting, observations });
  }
  return groups;
}

/** The chosen photos of the observation in their own order (oldest first); a photo named twice or not found is refused. */
function chosenPhotos(photos: readonly Photo[], photoIds: readonly string[]): Photo[] {
  if (new Set(photoIds).size !== photoIds.length) throw new Error("Une photo CR est sélectionnée plusieurs fois.");
  if (photoIds.some((id) => !photos.some((photo) => photo.id === id))) throw new Error("Une photo CR sélectionnée est introuvable.");
  return photos.filter((photo) => photoIds.includes(photo.id));
}

/** The meeting photo's file inside the account folder (its annotated image first); a file that is not there fails. */
async function photoSource(photo: Photo): Promise<string> {
  const stored = photo.annotatedLocalUri?.trim() || photo.localUri;
  const found = await findAccountFile(stored);
  if (found === null || found.info.isDirectory) throw new Error(`Fichier introuvable : ${stored}`);
  return found.path;
}

/** Turns the selection into reservations in its order, with the chosen photos copied as "before" photos. */
export async function importMeetingObservationsIntoOpr(projectId: string, sessionId: string, selection: readonly MeetingObservationImport[]): Promise<OprObservation[]> {
  if (selection.length === 0) throw new Error("Sélectionnez au moins une observation CR.");
  await sessionOfProject(projectId, sessionId);
  assertNotAlreadyConverted(
    selection.map((s) => s.sourceObservationId),
    await convertedSources(sessionId),
  );
  const [lots, companies, subcategories] = await Promise.all([
    lotsRepository.findByProjectId(projectId),
    companiesRepository.findParticipantsByProjectId(projectId),
    observationSubcategoriesRepository.findByProjectId(projectId),
  ]);
  const ids = await Promise.all(selection.map(() => newId()));
  const marker = await markUnfinishedFolders(ids.map((id) => ({ folder: oprObservationMediaDir(projectId, sessionId, id), table: "opr_observations", id })));
  const copies: string[] = [];
  try {
    return await withTransaction(await getDb(), async (tx) => {
      const reservations: OprObservation[] = [];
      for (const [index, chosen] of selection.entries()) {
        const observation = await observationsRepository.using(tx).findById(chosen.sourceObservationId);
        if (!observation || observation.projectId !== projectId || !isConvertibleToOpr(observation)) {
          throw new Error("Une observation CR sélectionnée n’est plus éligible.");
        }
        const lot = lots.find((l) => l.id === observation.lotId) ?? null;
        const company = companies.find((c) => c.id === observation.companyId) ?? null;
        const locationLabel = subcategories.find((s) => s.id === observation.subcategoryId)?.name ?? null;
        const draft = toOprObservationDraft(observation, {
          lotLabel: lot ? [lot.number, lot.name].filter((part) => part !== null && part.trim() !== "").join(" - ") : null,
          companyName: company?.name ?? null,
          locationLabel,
        });
        const correction = (chosen.requiredCorrectionText ?? "").trim() || draft.requiredCorrectionText;
        const reservation = await createOprObservation(
          {
            sessionId,
            sourceObservationId: observation.id,
            title: draft.findingText,
            findingText: draft.findingText,
            requiredCorrectionText: correction,
            lotId: lot?.id ?? null,
            lotLabelSnapshot: draft.lotLabelSnapshot,
            companyId: company?.id ?? null,
            companyNameSnapshot: draft.companyNameSnapshot,
            locationLabelSnapshot: draft.locationLabelSnapshot,
            locationFreeText: draft.locationLabelSnapshot,
            observedAt: observation.createdAt,
            dueAt: draft.dueAt,
            severity: draft.severity,
          },
          { db: tx, id: ids[index] },
        );
        reservations.push(reservation);
        const photos = chosenPhotos(await photosRepository.using(tx).findByObservationId(observation.id), chosen.photoIds);
        const place = { projectId, sessionId, observationId: reservation.id, usage: "before" as const };
        for (const photo of photos) {
          const folder = await prepareOprPhotoFolder(place);
          const source = await photoSource(photo);
          const typedBy = photo.fileName.trim() || source;
          const copy = await copyOprPhoto(folder, source, typedBy);
          copies.push(copy.localUri);
          await createOprPhotoRow(place, copy, typedBy, photo.caption?.trim() || null, tx);
        }
      }
      return reservations;
    });
  } catch (error) {
    await deleteFilesQuietly(copies);
    throw error;
  } finally {
    await marker.done();
  }
}
