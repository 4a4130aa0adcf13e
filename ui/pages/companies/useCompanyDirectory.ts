// The data of the companies page, read once when it opens.

import { useEffect, useState } from "react";

import { companiesRepository, type Company } from "../../data/repositories/companiesRepository";
import { lotsRepository, type CatalogLot } from "../../data/repositories/lotsRepository";
import { failureText } from "../projects/failureText";

export interface CompanyDirectory {
  loading: boolean;
  companies: Company[];
  /** The active catalogue entries, in catalogue order. */
  catalog: CatalogLot[];
  /** Company id to the catalogue ids it is linked to, explicitly or through its lots. */
  lotLinks: Map<string, string[]>;
  /** The first failed read; what was read before it stays shown. */
  error: string | null;
  dismissError(): void;
}

export function useCompanyDirectory(): CompanyDirectory {
  const [loading, setLoading] = useState(true);
  const [companies, setCompanies] = useState<Company[]>([]);
  const [catalog, setCatalog] = useState<CatalogLot[]>([]);
  const [lotLinks, setLotLinks] = useState(new Map<string, string[]>());
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    const load = async () => {
      const [companiesRead, catalogRead] = await Promise.allSettled([companiesRepository.findAll(), lotsRepository.findAllCatalogLots()]);
      if (!current) return;
      if (companiesRead.status === "fulfilled") setCompanies(companiesRead.value);
      if (catalogRead.status === "fulfilled") setCatalog(catalogRead.value.filter((entry) => entry.isActive));
      if (companiesRead.status === "rejected") throw companiesRead.reason;
      if (catalogRead.status === "rejected") throw catalogRead.reason;
      const links = await lotsRepository.findCatalogIdsByCompanyIds(
        companiesRead.value.map((company) => company.id),
        catalogRead.value,
      );
      if (current) setLotLinks(links);
    };
    load()
      .catch((failure) => current && setError(failureText(failure, "Chargement de l'annuaire impossible")))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, []);

  return { loading, companies, catalog, lotLinks, error, dismissError: () => setError(null) };
}
