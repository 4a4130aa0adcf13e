import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { describe, expect, it, vi } from "vitest";

import { getFileOps, setFileOps, type FileOps } from "../../data/account/fileOps";
import { photosRepository } from "../../data/repositories/photosRepository";
import { useProjectMeetingEnvPerTest, type ProjectMeetingEnv } from "../../data/testing/repoTestEnv";
import { AuthContext, type AuthContextValue } from "../../shell/auth/AuthProvider";
import { MediasPage } from "./MediasPage";

let t: ProjectMeetingEnv;
useProjectMeetingEnvPerTest((opened) => (t = opened));

const PHOTOS = 400;

/** PHOTOS photos captioned "Photo 000" (oldest) to "Photo 399" (newest), every tenth file on disk. */
async function seedPhotos(): Promise<void> {
  const values: string[] = [];
  for (let i = 0; i < PHOTOS; i++) {
    const n = String(i).padStart(3, "0");
    const path = i % 10 === 0 ? t.env.writeAccountFile(`photos/p${n}.jpg`, "x".repeat(2048)) : `${t.env.root}/photos/p${n}.jpg`;
    const at = new Date(Date.UTC(2026, 0, 1, 0, 0, i)).toISOString();
    values.push(`('ph${n}', '${t.projectId}', '${t.meetingId}', '${path}', 'p${n}.jpg', 'Photo ${n}', 1, '${at}', '${at}')`);
  }
  await t.env.db.execAsync(`INSERT INTO photos (id, project_id, meeting_id, local_uri, file_name, caption, is_included_in_report, created_at, updated_at) VALUES ${values.join(",")};`);
}

function renderPage() {
  const auth = { user: { id: 7, email: "marie@example.fr" }, loading: false, bootstrapping: false } as unknown as AuthContextValue;
  return render(
    <AuthContext.Provider value={auth}>
      <MemoryRouter>
        <MediasPage />
      </MemoryRouter>
    </AuthContext.Provider>,
  );
}

const table = () => screen.getByRole("table");
/** The data rows drawn (the header row and the spacers left out). */
const drawnRows = () => within(table()).getAllByRole("row").filter((row) => row.getAttribute("aria-rowindex") !== "1");

describe("MediasPage over many rows", () => {
  it("draws the rows near the view while the filters, search and selection cover them all", async () => {
    await seedPhotos();
    renderPage();
    await screen.findByText(`${PHOTOS} élément(s) · 80 Ko en local`, undefined, { timeout: 5000 });
    expect(table().getAttribute("aria-rowcount")).toBe(String(PHOTOS + 1));
    const drawn = drawnRows();
    expect(drawn.length).toBeGreaterThan(10);
    expect(drawn.length).toBeLessThan(100);
    expect(drawn.map((row) => row.getAttribute("aria-rowindex")).slice(0, 2)).toEqual(["2", "3"]);
    expect(screen.queryByText("Photo 000")).toBeNull();

    // "Tout sélectionner" takes every row the filters keep, drawn or not.
    fireEvent.click(screen.getByRole("checkbox", { name: "Tout sélectionner" }));
    fireEvent.click(screen.getByRole("button", { name: "Supprimer définitivement" }));
    expect(within(await screen.findByRole("dialog")).getByText(/^Supprimer 400 média\(s\) localement/)).toBeTruthy();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Annuler" }));

    // A search reaches a row far from the view; it is drawn once it is kept.
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "photo 000" } });
    await waitFor(() => expect(drawnRows().map((row) => within(row).getAllByRole("cell")[3].textContent)).toEqual(["Photo 000"]));
    expect(table().getAttribute("aria-rowcount")).toBe("2");
    expect(screen.getByRole("checkbox", { name: "Sélectionner Photo 000" })).toHaveProperty("checked", true);

    // The presence filter keeps the 40 files on disk: all drawn, every one counted.
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "" } });
    fireEvent.change(screen.getByLabelText("Présence"), { target: { value: "present" } });
    await waitFor(() => expect(table().getAttribute("aria-rowcount")).toBe("41"));
    // Still all selected: unticking empties the whole selection, ticking takes the 40.
    const all = screen.getByRole("checkbox", { name: "Tout sélectionner" });
    expect(all).toHaveProperty("checked", true);
    fireEvent.click(all);
    expect(screen.getByRole("button", { name: "Libérer la sélection (local)" })).toHaveProperty("disabled", true);
    fireEvent.click(all);
    fireEvent.click(screen.getByRole("button", { name: "Libérer la sélection (local)" }));
    expect(within(await screen.findByRole("dialog")).getByText(/^Supprimer 40 fichier\(s\) du disque local/)).toBeTruthy();
  });

  it("shows the count and the first rows before the whole photo list is read; filters and \"Tout sélectionner\" wait for every row", async () => {
    await seedPhotos();
    const readAll = photosRepository.findAllFiles.bind(photosRepository);
    let answer = () => {};
    const told = new Promise<void>((resolve) => (answer = resolve));
    const gated = vi.spyOn(photosRepository, "findAllFiles").mockImplementation(async (limit?: number) => (limit === undefined && (await told), readAll(limit)));
    try {
      renderPage();
      await screen.findByText("Photo 399");
      expect(screen.getByText(`${PHOTOS} élément(s)`)).toBeTruthy();
      expect(table().getAttribute("aria-rowcount")).toBe(String(PHOTOS + 1));
      expect(drawnRows()[0].getAttribute("aria-rowindex")).toBe("2");
      for (const control of [screen.getByRole("searchbox"), screen.getByLabelText("Type"), screen.getByLabelText("Chantier"), screen.getByRole("checkbox", { name: "Tout sélectionner" })]) {
        expect(control).toHaveProperty("disabled", true);
      }

      answer();
      await screen.findByText(`${PHOTOS} élément(s) · 80 Ko en local`, undefined, { timeout: 5000 });
      const all = screen.getByRole("checkbox", { name: "Tout sélectionner" });
      expect([screen.getByRole("searchbox"), screen.getByLabelText("Type"), all].map((control) => (control as HTMLInputElement).disabled)).toEqual([false, false, false]);
      fireEvent.click(all);
      fireEvent.click(screen.getByRole("button", { name: "Supprimer définitivement" }));
      expect(within(await screen.findByRole("dialog")).getByText(/^Supprimer 400 média\(s\) localement/)).toBeTruthy();
    } finally {
      gated.mockRestore();
    }
  });

  it("shows the rows once the records are read, then the sizes and states when the host tells which files are on disk", async () => {
    await seedPhotos();
    const files = getFileOps();
    let answer = () => {};
    const told = new Promise<void>((resolve) => (answer = resolve));
    const gated: FileOps = Object.assign(Object.create(files) as FileOps, { fileSizes: async (paths: readonly string[]) => (await told, files.fileSizes(paths)) });
    setFileOps(gated);
    renderPage();
    const cellsOf = async (label: string) => within((await screen.findByText(label)).closest("tr")!).getAllByRole("cell").slice(5, 7).map((cell) => cell.textContent);

    expect(await cellsOf("Photo 390")).toEqual(["…", "…"]);
    expect(screen.getByText(`${PHOTOS} élément(s)`)).toBeTruthy();
    expect(screen.getByLabelText("Présence")).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("checkbox", { name: "Tout sélectionner" }));
    expect(screen.getByRole("button", { name: "Libérer la sélection (local)" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Supprimer définitivement" })).toHaveProperty("disabled", false);

    answer();
    await screen.findByText(`${PHOTOS} élément(s) · 80 Ko en local`, undefined, { timeout: 5000 });
    expect(await cellsOf("Photo 390")).toEqual(["2 Ko", "Local · Local uniquement"]);
    expect(await cellsOf("Photo 399")).toEqual(["—", "Absent · Inconnu"]);
    expect(screen.getByLabelText("Présence")).toHaveProperty("disabled", false);
    // The selection made meanwhile stays.
    expect(screen.getByRole("button", { name: "Libérer la sélection (local)" })).toHaveProperty("disabled", false);
  });
});
