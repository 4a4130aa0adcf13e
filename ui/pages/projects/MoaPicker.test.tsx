import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";

import { companiesRepository } from "../../data/repositories/companiesRepository";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import { makeCompany, makeProject } from "../../data/testing/repoFixtures";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { MoaPicker } from "./MoaPicker";
// The waiting time of the page suites.
import "./projectPagesTestKit";
import type { ProjectOwnerChoice } from "./projectOwner";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const OWNER_ENTRY = "moe_maitre_ouvrage";

function Picker({ chosen }: { chosen: ProjectOwnerChoice[] }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Ouvrir le choix
      </button>
      <MoaPicker open={open} onClose={() => setOpen(false)} onSelect={(owner) => chosen.push(owner)} />
    </>
  );
}

function renderPicker() {
  const chosen: ProjectOwnerChoice[] = [];
  render(<Picker chosen={chosen} />);
  return chosen;
}

const dialog = () => screen.getByRole("dialog", { name: "Sélection du maître d'ouvrage (MOA)" });
const ownerButtons = () => within(dialog()).queryAllByRole("button").filter((b) => b.querySelector("strong"));

async function linkedCompany(name: string, projectId: string | null, lotIds = [OWNER_ENTRY], contact: { contactName?: string; email?: string; phone?: string } = {}) {
  const company = await makeCompany(name, projectId, contact);
  if (contact.contactName) await companiesRepository.update(company.id, { contactName: contact.contactName });
  await companiesRepository.replaceLots(company.id, lotIds);
  return company;
}

describe("MoaPicker", () => {
  it("lists the companies linked to the owner entry, by French name order, and picks one", async () => {
    const user = userEvent.setup();
    const project = await makeProject();
    await linkedCompany("Zénith Promotion", null);
    const habitat = await linkedCompany("éco Habitat", project.id, [OWNER_ENTRY, "lot_03_go_maconnerie"], { contactName: "Anne Roux", phone: "04 72 00 00 00" });
    await linkedCompany("Alpha Foncière", null, [OWNER_ENTRY], { email: "contact@alpha.fr" });
    await linkedCompany("Maçonnerie Dupont", null, ["lot_03_go_maconnerie"]);
    // The owner of a project's owner lot without the catalogue link is not offered.
    const lotOnly = await makeCompany("Ville de Lyon", null);
    await lotsRepository.create({ projectId: project.id, companyId: lotOnly.id, number: "MOA", name: "Maître d'ouvrage", displayOrder: 0 });

    const chosen = renderPicker();
    expect(within(dialog()).getByText("Choisissez un MOA existant ou créez-en un nouveau.")).toBeTruthy();
    await within(dialog()).findByRole("heading", { name: "MOA disponibles (3)" });
    expect(ownerButtons().map((b) => b.textContent)).toEqual([
      "Alpha Foncièrecontact@alpha.fr",
      "éco HabitatAnne Roux · 04 72 00 00 00",
      "Zénith PromotionCoordonnées non renseignées",
    ]);
    await user.click(ownerButtons()[1]);
    expect(chosen).toEqual([
      { id: habitat.id, name: "éco Habitat", contactName: "Anne Roux", address: null, postalCode: null, city: null, email: null, phone: "04 72 00 00 00" },
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("creates an owner in the directory, linked to the owner entry alone, and picks it", async () => {
    const user = userEvent.setup();
    const chosen = renderPicker();
    await within(dialog()).findByText("Aucun MOA enregistré pour le moment.");
    expect(within(dialog()).getByRole("heading", { name: "MOA disponibles (0)" })).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Créer un nouveau MOA" }));
    await user.click(screen.getByRole("button", { name: "Enregistrer ce MOA" }));
    expect(screen.getByRole("alert").textContent).toBe("Le nom est obligatoire");
    expect(screen.getByLabelText("Nom du MOA *").getAttribute("aria-invalid")).toBe("true");

    await user.type(screen.getByLabelText("Nom du MOA *"), "  SCI Horizon ");
    await user.type(screen.getByLabelText("Contact"), "Anne Roux");
    // Hiding the form keeps what was typed.
    await user.click(screen.getByRole("button", { name: "Annuler la création" }));
    expect(screen.queryByLabelText("Nom du MOA *")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Créer un nouveau MOA" }));
    expect((screen.getByLabelText("Nom du MOA *") as HTMLInputElement).value).toBe("  SCI Horizon ");
    await user.type(screen.getByLabelText("Ville"), "Lyon");
    await user.type(screen.getByLabelText("Email"), "anne@horizon.fr");
    expect(screen.getByLabelText("Email").getAttribute("type")).toBe("email");
    await user.click(screen.getByRole("button", { name: "Enregistrer ce MOA" }));

    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const [company] = await companiesRepository.findAll();
    expect(company).toMatchObject({ name: "SCI Horizon", projectId: null, contactName: "Anne Roux", city: "Lyon", email: "anne@horizon.fr", phone: null, address: null, trade: null, isActive: true });
    expect(await companiesRepository.findLotIds(company.id)).toEqual([OWNER_ENTRY]);
    expect(chosen.map((owner) => [owner.id, owner.name])).toEqual([[company.id, "SCI Horizon"]]);
    expect(env.mutations.filter((m) => m.startsWith("company"))).toEqual([`company ${company.id} upsert`, `company_lot ${company.id}|${OWNER_ENTRY} upsert`]);
  });

  it("closes from the backdrop or « Fermer », not from a click inside, and forgets the creation form", async () => {
    const user = userEvent.setup();
    renderPicker();
    await user.click(screen.getByRole("button", { name: "Créer un nouveau MOA" }));
    await user.type(screen.getByLabelText("Nom du MOA *"), "SCI Horizon");
    await user.click(within(dialog()).getByText("Choisissez un MOA existant ou créez-en un nouveau."));
    await user.click(screen.getByRole("presentation"));
    expect(screen.queryByRole("dialog")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Ouvrir le choix" }));
    expect(screen.queryByLabelText("Nom du MOA *")).toBeNull();
    expect(screen.getByRole("button", { name: "Créer un nouveau MOA" })).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Fermer" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(await companiesRepository.findAll()).toEqual([]);
  });

  it("without the owner entry, says so and refuses to create", async () => {
    const user = userEvent.setup();
    await env.db.runAsync("UPDATE lot_catalog SET is_active = 0 WHERE id = ?;", [OWNER_ENTRY]);
    renderPicker();
    expect((await screen.findByRole("alert")).textContent).toBe("Le lot MOA est introuvable.");
    expect(within(dialog()).queryByRole("heading", { name: /MOA disponibles/ })).toBeNull();
    await user.click(screen.getByRole("button", { name: "Créer un nouveau MOA" }));
    await user.type(screen.getByLabelText("Nom du MOA *"), "SCI Horizon");
    await user.click(screen.getByRole("button", { name: "Enregistrer ce MOA" }));
    expect(screen.getAllByRole("alert").map((a) => a.textContent)).toEqual(["Le lot MOA est introuvable.", "Lot MOA indisponible"]);
    expect(await companiesRepository.findAll()).toEqual([]);
  });
});
