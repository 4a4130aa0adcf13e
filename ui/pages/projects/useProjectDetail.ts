// What the project detail page shows of a project, read once per id.

import { useEffect, useState } from "react";

import { lotsRepository } from "../../data/repositories/lotsRepository";
import type { Meeting } from "../../data/repositories/meetingRecords";
import { meetingsRepository } from "../../data/repositories/meetingsRepository";
import { isCriticalObservation } from "../../data/repositories/observationRules";
import { observationsRepository } from "../../data/repositories/observationsRepository";
import { photosRepository } from "../../data/repositories/photosRepository";
import { projectsRepository, type Project } from "../../data/repositories/projectsRepository";
import { listOprSessions } from "../../opr/sessionService";
import { useReadById, type ReadById } from "./useReadById";

export interface ProjectDetailCounts {
  openObservations: number;
  criticalObservations: number;
  lotsWithCompany: number;
  oprSessions: number;
}

export interface ProjectDetail {
  project: Project;
  /** Latest meeting date first, then latest created. */
  meetings: Meeting[];
  counts: ProjectDetailCounts;
}

/** The project and what the page counts of it, read together; null when there is no such project. */
export async function readProjectDetail(projectId: string): Promise<ProjectDetail | null> {
  const [project, meetings, open, lots, sessions] = await Promise.all([
    projectsRepository.findByIdIncludingArchived(projectId),
    meetingsRepository.findByProjectId(projectId),
    observationsRepository.findOpenByProjectId(projectId),
    lotsRepository.findByProjectId(projectId),
    listOprSessions(projectId),
  ]);
  if (!project) return null;
  return {
    project,
    meetings,
    counts: {
      openObservations: open.length,
      criticalObservations: open.filter(isCriticalObservation).length,
      lotsWithCompany: lots.filter((lot) => lot.companyId !== null && lot.companyId !== "").length,
      oprSessions: sessions.length,
    },
  };
}

/** Reads the project and what the page counts of it; null when it is missing or a read fails. */
export function useProjectDetail(projectId: string | undefined): ReadById<ProjectDetail> {
  return useReadById(projectId, readProjectDetail);
}

/**
 * The path of the project's picture: its cover, else its latest photo;
 * null when it has neither (or while the latest photo is looked up). An
 * answer for a project or cover that has changed meanwhile is dropped.
 */
export function useProjectPicturePath(projectId: string | undefined, coverPhotoUri: string | null | undefined): string | null {
  const [path, setPath] = useState<string | null>(null);
  useEffect(() => {
    const cover = coverPhotoUri?.trim() ?? "";
    if (cover !== "" || !projectId) {
      setPath(cover || null);
      return;
    }
    let current = true;
    setPath(null);
    photosRepository
      .findLatestPreviewByProjectIds([projectId])
      .then((previews) => previews.get(projectId) ?? null)
      .catch(() => null)
      .then((latest) => {
        if (current) setPath(latest);
      });
    return () => {
      current = false;
    };
  }, [projectId, coverPhotoUri]);
  return path;
}
