import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import { ConfirmDialog, type ConfirmDialogProps } from "./ConfirmDialog";

function renderDialog(props: Partial<ConfirmDialogProps> = {}) {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  render(<ConfirmDialog open title="Supprimer le chantier ?" onConfirm={onConfirm} onCancel={onCancel} {...props} />);
  return { onConfirm, onCancel };
}

describe("ConfirmDialog", () => {
  it("renders nothing while closed", () => {
    renderDialog({ open: false });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("is a modal dialog named by its title, cancel first, and answers through its two buttons", async () => {
    const user = userEvent.setup();
    const { onConfirm, onCancel } = renderDialog({ message: "Cette action est définitive." });
    const dialog = screen.getByRole("dialog", { name: "Supprimer le chantier ?" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(screen.getByRole("heading", { level: 2, name: "Supprimer le chantier ?" })).toBeTruthy();
    expect(screen.getByText("Cette action est définitive.").tagName).toBe("P");
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Annuler", "Confirmer"]);

    await user.click(screen.getByRole("button", { name: "Confirmer" }));
    expect(onConfirm).toHaveBeenCalledOnce();
    expect(onConfirm.mock.calls[0]).toEqual([]);
    await user.click(screen.getByRole("button", { name: "Annuler" }));
    expect(onCancel).toHaveBeenCalledOnce();
    expect(onCancel.mock.calls[0][0].type).toBe("click");
    // The page closes it, not the dialog.
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("shows no empty paragraph without a message and uses the danger look when destructive", () => {
    renderDialog({ destructive: true, confirmLabel: "Supprimer", cancelLabel: "Garder" });
    const dialog = screen.getByRole("dialog");
    expect(dialog.querySelector("p")).toBeNull();
    expect(screen.getByRole("button", { name: "Supprimer" }).className).toBe("cv-btn cv-btn--danger");
    expect(screen.getByRole("button", { name: "Garder" }).className).toBe("cv-btn cv-btn--secondary");
  });

  it("while busy disables both buttons, shows … and still cancels from the backdrop", async () => {
    const user = userEvent.setup();
    const { onConfirm, onCancel } = renderDialog({ busy: true });
    const [cancel, confirm] = screen.getAllByRole("button");
    expect(cancel.hasAttribute("disabled")).toBe(true);
    expect(confirm.hasAttribute("disabled")).toBe(true);
    expect(confirm.textContent).toBe("…");
    await user.click(confirm);
    expect(onConfirm).not.toHaveBeenCalled();

    await user.click(screen.getByRole("dialog"));
    expect(onCancel).not.toHaveBeenCalled();
    await user.click(screen.getByRole("presentation"));
    expect(onCancel).toHaveBeenCalledOnce();
  });

  it("handles no key of its own", async () => {
    const user = userEvent.setup();
    const { onConfirm, onCancel } = renderDialog();
    await user.keyboard("{Escape}{Enter}");
    expect(onCancel).not.toHaveBeenCalled();
    expect(onConfirm).not.toHaveBeenCalled();
  });
});
