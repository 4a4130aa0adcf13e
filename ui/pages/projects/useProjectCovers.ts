// The pictures of the project cards: each project's cover, else its latest
// photo, as addresses the cards can show.

import { useEffect, useRef, useState } from "react";

import type { Project } from "../../data/repositories/projectsRepository";
import { photosRepository } from "../../data/repositories/photosRepository";
import { loadImageAddress, releaseImageAddress } from "./imageAddress";

async function latestPhotoPaths(projects: readonly Project[]): Promise<Map<string, string>> {
  try {
    return await photosRepository.findLatestPreviewByProjectIds(projects.map((project) => project.id));
  } catch {
    return new Map();
  }
}

/**
 * Project id to picture address, for the projects that have one. Follows the
 * list: one query of the latest photos per list, then every picture read at
 * once; an outdated computation is dropped with its object URLs, and the
 * object URLs of a replaced map are revoked, as are the last ones when the
 * page goes.
 */
export function useProjectCovers(projects: readonly Project[]): ReadonlyMap<string, string> {
  const [covers, setCovers] = useState<ReadonlyMap<string, string>>(new Map());
  const generation = useRef(0);
  const kept = useRef<string[]>([]);

  useEffect(() => {
    const mine = ++generation.current;
    void (async () => {
      const previews = await latestPhotoPaths(projects);
      const loaded = await Promise.all(
        projects.map(async (project) => [project.id, await loadImageAddress(project.coverPhotoUri?.trim() || previews.get(project.id))] as const),
      );
      const addresses = loaded.map(([, address]) => address);
      if (mine !== generation.current) {
        addresses.forEach(releaseImageAddress);
        return;
      }
      kept.current.forEach(releaseImageAddress);
      kept.current = addresses.filter((address): address is string => address !== null);
      setCovers(new Map(loaded.filter((entry): entry is readonly [string, string] => entry[1] !== null)));
    })();
  }, [projects]);

  useEffect(
    () => () => {
      generation.current++;
      kept.current.forEach(releaseImageAddress);
      kept.current = [];
    },
    [],
  );

  return covers;
}
