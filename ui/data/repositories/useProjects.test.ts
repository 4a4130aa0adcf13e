import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { unbindAccountDb } from "../account/accountDb";
import { publishSyncChange } from "../sync/syncChanges";
import { makeProject, projectInput } from "../testing/repoFixtures";
import { useRepoTestEnvPerTest } from "../testing/repoTestEnv";
import { projectsRepository } from "./projectsRepository";
import { useProjects } from "./useProjects";

useRepoTestEnvPerTest(() => undefined);

describe("useProjects", () => {
  it("loads, reloads on a sync change, and creates through the repository", async () => {
    await makeProject({ name: "A" });
    const { result, unmount } = renderHook(() => useProjects());
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    expect(result.current.items.map((p) => p.name)).toEqual(["A"]);
    await makeProject({ name: "B" });
    act(() => publishSyncChange({ dataChanged: true }));
    // The reload swaps the rows in: the list never reads as loading or empty meanwhile.
    expect([result.current.isLoading, result.current.items.map((p) => p.name)]).toEqual([false, ["A"]]);
    await waitFor(() => expect(result.current.items.map((p) => p.name)).toEqual(["B", "A"]));
    await act(async () => {
      await result.current.create(projectInput({ name: "C" }));
    });
    expect(result.current.items[0].name).toBe("C");
    unmount();
  });

  it("empties the list and shows the error when the load fails", async () => {
    await unbindAccountDb();
    const { result } = renderHook(() => useProjects());
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    expect(result.current.items).toEqual([]);
    expect(result.current.error).toBe("Aucun compte connecté : la base SQLite locale n'est pas disponible.");
  });

  it.each<[string, unknown, string]>([
    ["a thrown text", "base verrouillée", "base verrouillée"],
    ["an error without a message", new Error(""), "Erreur de chargement des chantiers"],
    ["a value that is no error", undefined, "Erreur de chargement des chantiers"],
  ])("shows a load failure of %s with its text", async (_case, failure, expected) => {
    const findAll = vi.spyOn(projectsRepository, "findAll").mockRejectedValueOnce(failure);
    const { result } = renderHook(() => useProjects());
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    expect(result.current.error).toBe(expected);
    findAll.mockRestore();
  });
});
