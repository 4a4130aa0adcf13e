import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router";
import { describe, expect, it, vi } from "vitest";

import { EmptyState, type EmptyStateProps } from "./EmptyState";

function renderEmpty(props: EmptyStateProps) {
  render(
    <MemoryRouter>
      <EmptyState {...props} />
    </MemoryRouter>,
  );
}

describe("EmptyState", () => {
  it("shows a link and a button with the same text when both targets are given", async () => {
    const onAction = vi.fn();
    renderEmpty({ title: "Aucun chantier", description: "Créez votre premier chantier.", actionLabel: "Nouveau chantier", actionTo: "/projects/new", onAction });
    expect(screen.getByRole("heading", { level: 3, name: "Aucun chantier" })).toBeTruthy();
    expect(screen.getByText("Créez votre premier chantier.")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Nouveau chantier" }).getAttribute("href")).toBe("/projects/new");
    await userEvent.click(screen.getByRole("button", { name: "Nouveau chantier" }));
    expect(onAction).toHaveBeenCalledOnce();
  });

  it("shows no action without a label", () => {
    renderEmpty({ title: "Aucune entreprise", actionTo: "/companies/new", onAction: () => undefined });
    expect(screen.queryByRole("link")).toBeNull();
    expect(screen.queryByRole("button")).toBeNull();
    expect(screen.queryByText("", { selector: "p" })).toBeNull();
  });
});
