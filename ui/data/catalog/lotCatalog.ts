// The built-in lot catalogue: 30 entries with fixed ids. The ids keep the
// numbers first given to them, also where the code moved later
// ("lot_08_traitement_facades" has the code "09").

export type LotCategory = "chantier" | "moe";

export interface BuiltInCatalogLot {
  id: string;
  code: string;
  name: string;
  category: LotCategory;
  displayOrder: number;
  /** Code and display order before the catalogue gained "Echafaudage"; null for the two later entries. */
  firstCode: string | null;
}

function lot(id: string, code: string, name: string, category: LotCategory, displayOrder: number, firstCode: string | null): BuiltInCatalogLot {
  return { id, code, name, category, displayOrder, firstCode };
}

export const DEFAULT_LOT_CATALOG: readonly BuiltInCatalogLot[] = [
  lot("lot_01_vrd", "01", "VRD", "chantier", 1, "01"),
  lot("lot_02_demolition_curage", "02", "Démolition / Curage", "chantier", 2, "02"),
  lot("lot_03_go_maconnerie", "03", "GO / Maçonnerie", "chantier", 3, "03"),
  lot("lot_04_desamiantage", "04", "Désamiantage", "chantier", 4, "04"),
  lot("lot_05_charpente_couverture_zinguerie", "05", "Charpente / Couverture / Zinguerie", "chantier", 5, "05"),
  lot("lot_06_etancheite", "06", "Étanchéité", "chantier", 6, "06"),
  lot("lot_07_menuiseries_exterieures", "07", "Menuiseries extérieures", "chantier", 7, "07"),
  lot("lot_08_echafaudage", "08", "Echafaudage", "chantier", 8, null),
  lot("lot_08_traitement_facades", "09", "Traitement des façades", "chantier", 9, "08"),
  lot("lot_09_platrerie_isolation", "10", "Plâtrerie / Isolation", "chantier", 10, "09"),
  lot("lot_10_preparation_supports_sols", "11", "Préparation des supports de sols", "chantier", 11, "10"),
  lot("lot_11_menuiseries_interieures", "12", "Menuiseries intérieures", "chantier", 12, "11"),
  lot("lot_12_ferronnerie_metalerie", "13", "Ferronnerie / Métallerie", "chantier", 13, "12"),
  lot("lot_13_ascensoriste", "14", "Ascensoriste", "chantier", 14, "13"),
  lot("lot_14_revetements_durs", "15", "Revêtements durs", "chantier", 15, "14"),
  lot("lot_15_revetements_sol_souples", "16", "Revêtements de sol souples", "chantier", 16, "15"),
  lot("lot_16_peinture_interieure", "17", "Peinture intérieure", "chantier", 17, "16"),
  lot("lot_17_cfo_cfa", "18", "CFO / CFA", "chantier", 18, "17"),
  lot("lot_18_cvc_plb", "19", "CVC / PLB", "chantier", 19, "18"),
  lot("lot_19_pisciniste", "20", "Pisciniste", "chantier", 20, "19"),
  lot("moe_moe", "MOE", "MOE", "moe", 101, "MOE"),
  lot("moe_maitre_ouvrage", "MOA", "Maître d'ouvrage", "moe", 102, "MOA"),
  lot("moe_bet_structure", "BET_STRUCTURE", "BET Structure", "moe", 103, "BET_STRUCTURE"),
  lot("moe_bureau_controle", "BUREAU_CONTROLE", "Bureau de contrôle", "moe", 104, "BUREAU_CONTROLE"),
  lot("moe_architecte", "ARCHITECTE", "Architecte", "moe", 105, "ARCHITECTE"),
  lot("moe_bet_fluides", "BET_FLUIDES", "BET Fluides", "moe", 106, "BET_FLUIDES"),
  lot("moe_geometre", "GEOMETRE", "Géomètre", "moe", 107, "GEOMETRE"),
  lot("moe_bet_thermique", "BET_THERMIQUE", "BET Thermique", "moe", 108, "BET_THERMIQUE"),
  lot("moe_bet_acoustique", "BET_ACOUSTIQUE", "BET Acoustique", "moe", 109, "BET_ACOUSTIQUE"),
  lot("moe_csps", "CSPS", "cSPS", "moe", 110, null),
];

/** The ids of the built-in entries, which cannot be retired. */
export const DEFAULT_LOT_CATALOG_IDS: readonly string[] = DEFAULT_LOT_CATALOG.map((entry) => entry.id);

/** The display order of a catalogue code: its number for "chantier", the listed order for "moe". */
export function firstDisplayOrder(entry: BuiltInCatalogLot): number {
  return entry.category === "chantier" ? Number(entry.firstCode) : entry.displayOrder;
}
