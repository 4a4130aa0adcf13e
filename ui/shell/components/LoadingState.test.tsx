import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { LoadingState } from "./LoadingState";

describe("LoadingState", () => {
  it("announces its label politely, with the spinner hidden from screen readers", () => {
    render(<LoadingState />);
    const status = screen.getByRole("status");
    expect(status.textContent).toBe("Chargement…");
    expect(status.getAttribute("aria-live")).toBe("polite");
    expect(status.className).toBe("cv-state-screen");
    const icon = status.querySelector("svg")!;
    expect(icon.getAttribute("aria-hidden")).toBe("true");
    expect(icon.getAttribute("stroke-width")).toBe("2");
    expect(icon.getAttribute("width")).toBe("28");
  });

  it("takes a page's label and the inline look", () => {
    render(<LoadingState label="Chargement des chantiers…" inline />);
    const status = screen.getByRole("status");
    expect(status.textContent).toBe("Chargement des chantiers…");
    expect(status.className).toBe("cv-state-screen cv-state-screen--inline");
  });
});
