import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import type { Lot } from "../../data/repositories/lotRecords";
import { DuplicateToLotsDialog, type DuplicateToLotsDialogProps } from "./DuplicateToLotsDialog";
import { ObservationStatusBadge } from "./ObservationStatusBadge";
import { ObservationStatusPicker } from "./ObservationStatusPicker";

describe("ObservationStatusBadge", () => {
  it("is a plain badge without action, a named button with one", async () => {
    const user = userEvent.setup();
    const onClick = vi.fn();
    const { rerender } = render(<ObservationStatusBadge status="done" />);
    expect(screen.queryByRole("button")).toBeNull();
    const badge = screen.getByText("Réalisé");
    expect([badge.style.color, badge.style.background, badge.style.borderColor]).toEqual(["rgb(31, 157, 85)", "rgba(31, 157, 85, 0.125)", "rgba(31, 157, 85, 0.333)"]);

    rerender(<ObservationStatusBadge status="done" onClick={onClick} />);
    await user.click(screen.getByRole("button", { name: "Modifier le statut : Réalisé" }));
    expect(onClick).toHaveBeenCalledOnce();

    rerender(<ObservationStatusBadge status="waiting_approval" busy disabled onClick={onClick} />);
    const busy = screen.getByRole("button", { name: "Modifier le statut : waiting_approval" });
    expect(busy.textContent).toBe("Mise à jour…");
    expect(busy.hasAttribute("disabled")).toBe(true);
  });
});

describe("ObservationStatusPicker", () => {
  it("offers every status in order, the current one marked and emphasised", async () => {
    const user = userEvent.setup();
    const onSelect = vi.fn();
    const onClose = vi.fn();
    const { rerender } = render(<ObservationStatusPicker open={false} currentStatus="done" busy={false} onClose={onClose} onSelect={onSelect} />);
    expect(screen.queryByRole("dialog")).toBeNull();

    rerender(<ObservationStatusPicker open currentStatus="done" busy={false} onClose={onClose} onSelect={onSelect} />);
    const dialog = screen.getByRole("dialog", { name: "Statut de l'observation" });
    const options = within(dialog).getAllByRole("button");
    expect(options.map((b) => b.textContent)).toEqual(["Sans statut", "À faire", "En cours", "Réalisé · actuel", "Non conforme", "À reprendre", "Rappel", "Annulé", "Annuler"]);
    const current = within(dialog).getByRole("button", { name: "Réalisé · actuel" });
    expect([current.style.background, current.style.borderLeftColor]).toEqual(["rgba(31, 157, 85, 0.19)", "rgb(31, 157, 85)"]);
    expect(within(dialog).getByRole("button", { name: "En cours" }).style.borderLeftColor).toBe("transparent");

    await user.click(current);
    await user.click(within(dialog).getByRole("button", { name: "À reprendre" }));
    expect(onSelect.mock.calls).toEqual([["done"], ["to_rework"]]);
    await user.click(dialog);
    expect(onClose).not.toHaveBeenCalled();
    await user.click(screen.getByRole("presentation"));
    await user.click(within(dialog).getByRole("button", { name: "Annuler" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("while busy disables every button and ignores the backdrop", async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(<ObservationStatusPicker open currentStatus="todo" busy onClose={onClose} onSelect={vi.fn()} />);
    expect(screen.getAllByRole("button").every((b) => b.hasAttribute("disabled"))).toBe(true);
    await user.click(screen.getByRole("presentation"));
    expect(onClose).not.toHaveBeenCalled();
  });
});

function lot(id: string, number: string | null, name: string): Lot {
  return { id, projectId: "p1", companyId: null, number, name, displayOrder: 0, color: null, createdAt: "", updatedAt: "", deletedAt: null };
}

const LOTS = [lot("l02", "02", "Gros œuvre"), lot("l05", "05", "Couverture"), lot("lp", "PERSO_1", "Nettoyage"), lot("l11", "11", "Plomberie")];

describe("DuplicateToLotsDialog", () => {
  function setup(props: Partial<DuplicateToLotsDialogProps> = {}) {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    const all: DuplicateToLotsDialogProps = { open: true, observation: { id: "o1", lotId: "l05" }, lots: LOTS, busy: false, onConfirm, onCancel, ...props };
    const view = render(<DuplicateToLotsDialog {...all} />);
    return { ...view, onConfirm, onCancel, rerenderWith: (more: Partial<DuplicateToLotsDialogProps>) => view.rerender(<DuplicateToLotsDialog {...all} {...more} />) };
  }

  it("offers the other lots and confirms them in the order they were ticked", async () => {
    const user = userEvent.setup();
    const { onConfirm } = setup();
    const dialog = screen.getByRole("dialog", { name: "Dupliquer vers quels lots ?" });
    expect(screen.getByRole("dialog", { description: "Copie le texte, le statut et la priorité vers les lots sélectionnés (sans photos)." })).toBe(dialog);
    expect(within(dialog).getAllByRole("checkbox").map((box) => box.parentElement!.textContent)).toEqual(["02 - Gros œuvre", "Nettoyage", "11 - Plomberie"]);
    const confirm = within(dialog).getByRole("button", { name: "Dupliquer (0)" });
    expect(confirm.hasAttribute("disabled")).toBe(true);

    await user.click(within(dialog).getByLabelText("11 - Plomberie"));
    await user.click(within(dialog).getByLabelText("02 - Gros œuvre"));
    await user.click(within(dialog).getByLabelText("11 - Plomberie"));
    await user.click(within(dialog).getByLabelText("11 - Plomberie"));
    await user.click(within(dialog).getByRole("button", { name: "Dupliquer (2)" }));
    expect(onConfirm.mock.calls).toEqual([[["l02", "l11"]]]);
  });

  it("offers every lot to a general observation, and says so when no other lot exists", () => {
    const { rerenderWith } = setup({ observation: { id: "o2", lotId: null } });
    expect(screen.getAllByRole("checkbox")).toHaveLength(4);
    rerenderWith({ observation: { id: "o3", lotId: "l02" }, lots: [LOTS[0]] });
    expect(screen.getByText("Aucun autre lot disponible sur ce chantier.")).toBeTruthy();
    expect(screen.queryByRole("checkbox")).toBeNull();
  });

  it("empties the selection when it opens again or is given another observation", async () => {
    const user = userEvent.setup();
    const { rerenderWith } = setup();
    await user.click(screen.getByLabelText("02 - Gros œuvre"));
    rerenderWith({ observation: { id: "o1", lotId: "l05" } });
    expect(screen.getByRole("button", { name: "Dupliquer (1)" })).toBeTruthy();
    rerenderWith({ observation: { id: "o9", lotId: "l05" } });
    expect(screen.getByRole("button", { name: "Dupliquer (0)" })).toBeTruthy();
    await user.click(screen.getByLabelText("02 - Gros œuvre"));
    rerenderWith({ open: false });
    expect(screen.queryByRole("dialog")).toBeNull();
    rerenderWith({ open: true, observation: { id: "o9", lotId: "l05" } });
    expect(screen.getByRole("button", { name: "Dupliquer (0)" })).toBeTruthy();
  });

  it("while busy shows « Duplication… »; the backdrop cancels", async () => {
    const user = userEvent.setup();
    const { onCancel } = setup({ busy: true });
    expect(screen.getByRole("button", { name: "Duplication…" }).hasAttribute("disabled")).toBe(true);
    expect(screen.getByRole("button", { name: "Annuler" }).hasAttribute("disabled")).toBe(true);
    await user.click(screen.getByRole("presentation"));
    expect(onCancel).toHaveBeenCalledOnce();
  });
});
