import { render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { describe, expect, it } from "vitest";

import { PageHeader } from "./PageHeader";

describe("PageHeader", () => {
  it("shows the back link, title, meta, description and actions in that order", () => {
    render(
      <MemoryRouter>
        <PageHeader
          title="Réunions"
          backTo="/projects/p1"
          backLabel="Chantier"
          meta="3 réunions"
          description="Les réunions du chantier."
          actions={<button type="button">Nouvelle réunion</button>}
        />
      </MemoryRouter>,
    );
    const back = screen.getByRole("link", { name: "← Chantier" });
    expect(back.getAttribute("href")).toBe("/projects/p1");
    expect(screen.getByRole("heading", { level: 1, name: "Réunions" })).toBeTruthy();
    const header = screen.getByRole("banner");
    expect([...header.querySelectorAll("a, h1, p, button")].map((e) => e.textContent)).toEqual([
      "← Chantier",
      "Réunions",
      "3 réunions",
      "Les réunions du chantier.",
      "Nouvelle réunion",
    ]);
  });

  it("reads « Retour » by default and leaves out what is not given", () => {
    const { rerender } = render(
      <MemoryRouter>
        <PageHeader title="Chantiers" backTo="/" />
      </MemoryRouter>,
    );
    expect(screen.getByRole("link").textContent).toBe("← Retour");
    rerender(
      <MemoryRouter>
        <PageHeader title="Chantiers" />
      </MemoryRouter>,
    );
    const header = screen.getByRole("banner");
    expect(screen.queryByRole("link")).toBeNull();
    expect(header.querySelector("p")).toBeNull();
    expect(header.children).toHaveLength(1);
  });
});
