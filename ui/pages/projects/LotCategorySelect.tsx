import type { LotCategory } from "../../data/catalog/lotCatalog";
import { LOT_CATEGORY_OPTIONS } from "../companies/catalogLabels";

/** The "Catégorie" select of a lot: chantier or moe. */
export function LotCategorySelect({ value, onChange, disabled = false }: { value: LotCategory; onChange(category: LotCategory): void; disabled?: boolean }) {
  return (
    <label>
      Catégorie
      <select value={value} disabled={disabled} onChange={(event) => onChange(event.target.value as LotCategory)}>
        {LOT_CATEGORY_OPTIONS.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </label>
  );
}
