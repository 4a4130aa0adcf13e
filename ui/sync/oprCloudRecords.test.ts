import { expect, it } from "vitest";
import { OPR_FIELDS, oprRecordToRow, oprSyncColumns, type OprSyncEntity } from "./oprCloudRecords";

it.each(Object.keys(OPR_FIELDS) as OprSyncEntity[])("a pulled %s writes exactly its synchronised columns", (entity) => {
  expect(Object.keys(oprRecordToRow(entity, { updatedAt: "2026-01-01T00:00:00.000Z" }, "x")).sort()).toEqual(oprSyncColumns(entity).sort());
});
