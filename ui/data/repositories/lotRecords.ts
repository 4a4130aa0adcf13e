// Records of the lots and lot catalogue tables, and their row mappers.

import type { Row } from "../db/dbAdapter";
import type { LotCategory } from "../catalog/lotCatalog";
import { numberOr, readFlag, textOrNull } from "./rowValues";

export interface Lot {
  id: string;
  projectId: string;
  companyId: string | null;
  number: string | null;
  name: string;
  displayOrder: number;
  color: string | null;
  createdAt: string;
  updatedAt: string;
  deletedAt: string | null;
}

export interface CatalogLot {
  id: string;
  code: string;
  name: string;
  category: LotCategory;
  displayOrder: number;
  isActive: boolean;
  createdAt: string;
  updatedAt: string;
}

export function mapLotRow(row: Row): Lot {
  return {
    id: String(row.id),
    projectId: String(row.project_id),
    companyId: textOrNull(row.company_id),
    number: textOrNull(row.number),
    name: String(row.name ?? ""),
    displayOrder: numberOr(row.display_order, 0),
    color: textOrNull(row.color),
    createdAt: String(row.created_at),
    updatedAt: String(row.updated_at),
    deletedAt: textOrNull(row.deleted_at),
  };
}

export function mapCatalogLotRow(row: Row): CatalogLot {
  return {
    id: String(row.id),
    code: String(row.code ?? ""),
    name: String(row.name ?? ""),
    category: row.category === "moe" ? "moe" : "chantier",
    displayOrder: numberOr(row.display_order, 0),
    isActive: readFlag(row.is_active),
    createdAt: String(row.created_at),
    updatedAt: String(row.updated_at),
  };
}

/** ORDER BY keys of a lot-like column: numbers made of digits first, by value, then text, ignoring case. */
export function numberSortSql(column: string): string {
  return `(CASE WHEN TRIM(COALESCE(${column}, '')) GLOB '[0-9]*' AND TRIM(COALESCE(${column}, '')) <> '' THEN 0 ELSE 1 END) ASC, CAST(TRIM(COALESCE(${column}, '0')) AS INTEGER) ASC, TRIM(COALESCE(${column}, '')) COLLATE NOCASE ASC`;
}

export const LOT_ORDER_SQL = `ORDER BY ${numberSortSql("number")}, display_order ASC, updated_at DESC`;
export const CATALOG_ORDER_SQL = `ORDER BY category ASC, ${numberSortSql("code")}, display_order ASC`;
