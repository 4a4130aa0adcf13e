// The live project list for page components, reloaded whenever the
// synchronisation signals a change.

import { useCallback, useEffect, useRef, useState } from "react";
import { subscribeSyncChanges } from "../sync/syncChanges";
import { projectsRepository, type Project, type ProjectInput } from "./projectsRepository";

export interface UseProjectsResult {
  items: Project[];
  isLoading: boolean;
  error: string | null;
  reload(): Promise<void>;
  create(input: ProjectInput): Promise<Project>;
}

/** The failure's own text (an error's message or a thrown text, trimmed); else the fixed one, so that a failure never reads as an empty list. */
function loadFailureText(failure: unknown): string {
  const text = failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "";
  return text.trim() || "Erreur de chargement des chantiers";
}

/**
 * Loads on mount and on every sync change; a failed load empties the list
 * and sets the error text. `isLoading` holds during the first load only: a
 * later reload keeps the list shown (and the page with its fields) until
 * the new rows replace it.
 */
export function useProjects(): UseProjectsResult {
  const [items, setItems] = useState<Project[]>([]);
  const [isLoading, setIsLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);
  // Only the latest of overlapping loads is shown.
  const latestLoad = useRef(0);

  const reload = useCallback(async () => {
    const load = ++latestLoad.current;
    const current = () => mounted.current && load === latestLoad.current;
    setError(null);
    try {
      const projects = await projectsRepository.findAll();
      if (current()) setItems(projects);
    } catch (failure) {
      if (current()) {
        setError(loadFailureText(failure));
        setItems([]);
      }
    } finally {
      if (current()) setIsLoading(false);
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void reload();
    const unsubscribe = subscribeSyncChanges(() => void reload());
    return () => {
      mounted.current = false;
      unsubscribe();
    };
  }, [reload]);

  const create = useCallback(
    async (input: ProjectInput) => {
      const project = await projectsRepository.create(input);
      await reload();
      return project;
    },
    [reload],
  );

  return { items, isLoading, error, reload, create };
}
