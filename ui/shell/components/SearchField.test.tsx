import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";

import { SearchField } from "./SearchField";

function Filter({ seen }: { seen: string[] }) {
  const [value, setValue] = useState("");
  return (
    <SearchField
      value={value}
      label="Rechercher un chantier"
      onChange={(next) => {
        seen.push(next);
        setValue(next);
      }}
    />
  );
}

describe("SearchField", () => {
  it("is a search box named by its label that passes every edit through untrimmed", async () => {
    const seen: string[] = [];
    render(<Filter seen={seen} />);
    const box = screen.getByRole("searchbox", { name: "Rechercher un chantier" });
    expect(box.getAttribute("placeholder")).toBe("Rechercher…");
    await userEvent.type(box, " ab ");
    expect(seen).toEqual([" ", " a", " ab", " ab "]);
    expect((box as HTMLInputElement).value).toBe(" ab ");
  });

  it("is named « Rechercher » by default", () => {
    render(<SearchField value="" onChange={() => undefined} placeholder="Nom, ville…" />);
    expect(screen.getByRole("searchbox", { name: "Rechercher" }).getAttribute("placeholder")).toBe("Nom, ville…");
  });
});
