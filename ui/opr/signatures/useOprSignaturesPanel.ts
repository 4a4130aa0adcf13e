// The state of the signatures card: the chosen version and signer, the way the
// signature is given, the drawing, and the read-only history of every listed
// version.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { OprDocument, OprDocumentVersion, OprParticipant, OprSignature, OprSignatureKind } from "../../data/repositories/opr/oprRecords";
import { errorMessageOr } from "../../shell/api/apiErrors";
import { captureOprSignature, listOprSignatures, pickSignatureImage } from "./oprSignatureService";
import { canvasToPngBytes } from "./signatureImages";
import { clearSignature } from "./SignaturePad";

export interface OprSignaturesPanelProps {
  projectId: string;
  sessionId: string;
  /** The session's documents, newest first, each with its versions, highest number first. */
  groups: readonly { document: OprDocument; versions: readonly OprDocumentVersion[] }[];
  participants: readonly OprParticipant[];
  onChanged: () => void | Promise<void>;
}

export interface ListedVersion {
  document: OprDocument;
  version: OprDocumentVersion;
}

/** Every version of every document, in the groups' order. */
export function listedVersions(groups: OprSignaturesPanelProps["groups"]): ListedVersion[] {
  return groups.flatMap(({ document, versions }) => versions.map((version) => ({ document, version })));
}

/** The signatures of each version, by version id, read all at once. */
export async function readSignaturesByVersion(versions: readonly ListedVersion[]): Promise<Record<string, OprSignature[]>> {
  const lists = await Promise.all(versions.map(({ version }) => listOprSignatures(version.id)));
  return Object.fromEntries(versions.map(({ version }, index) => [version.id, lists[index]]));
}

export function useOprSignaturesPanel({ projectId, sessionId, groups, participants, onChanged }: OprSignaturesPanelProps) {
  const versions = useMemo(() => listedVersions(groups), [groups]);
  const [chosenVersion, setChosenVersion] = useState<string | null>(null);
  const [signerParticipant, setSignerParticipant] = useState<string | null>(null);
  const [signerName, setSignerNameText] = useState("");
  const [role, setRole] = useState("");
  const [company, setCompany] = useState("");
  const [kind, setKindValue] = useState<OprSignatureKind>("drawn");
  const [drawingMade, setDrawingMade] = useState(false);
  const [pickedImage, setPickedImage] = useState<string | null>(null);
  const [refusalReason, setRefusalReason] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [signatures, setSignatures] = useState<Record<string, OprSignature[]>>({});
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const busyRef = useRef(false);

  const reloadSignatures = useCallback(async () => {
    setSignatures(await readSignaturesByVersion(versions));
  }, [versions]);

  useEffect(() => {
    let current = true;
    readSignaturesByVersion(versions).then(
      (read) => current && setSignatures(read),
      (failure) => current && setError(errorMessageOr(failure, "Signature impossible.")),
    );
    return () => {
      current = false;
    };
  }, [versions]);

  const chooseParticipant = (participant: OprParticipant) => {
    setSignerParticipant(participant.id);
    setSignerNameText(participant.name);
    setRole(participant.roleSnapshot ?? participant.role ?? "");
    setCompany(participant.companyNameSnapshot ?? "");
  };

  /** Typing a name unlinks the participant chosen before. */
  const setSignerName = (text: string) => {
    setSignerParticipant(null);
    setSignerNameText(text);
  };

  /** Another kind drops the drawing with its surface; a new surface starts blank. */
  const setKind = (next: OprSignatureKind) => {
    if (next === kind) return;
    setKindValue(next);
    setDrawingMade(false);
  };

  const clearDrawing = () => {
    clearSignature(canvasRef.current);
    setDrawingMade(false);
  };

  const pickImage = async () => {
    try {
      setPickedImage(await pickSignatureImage());
    } catch (failure) {
      setError(errorMessageOr(failure, "Signature impossible."));
    }
  };

  const save = async () => {
    const listed = versions.find(({ version }) => version.id === chosenVersion);
    if (!listed) {
      setError("Sélectionnez une version exacte.");
      return;
    }
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setError(null);
    try {
      let proofPngBytes: Uint8Array | null = null;
      if (kind === "drawn") {
        if (!drawingMade) throw new Error("Tracez la signature.");
        if (!canvasRef.current) throw new Error("Export PNG impossible.");
        proofPngBytes = await canvasToPngBytes(canvasRef.current);
      }
      const participant = participants.find((p) => p.id === signerParticipant) ?? null;
      await captureOprSignature({
        projectId,
        sessionId,
        documentId: listed.document.id,
        documentVersionId: listed.version.id,
        versionNumber: listed.version.versionNumber,
        kind,
        signerName,
        actorName: signerName,
        participantId: participant?.id ?? null,
        companyId: participant?.companyId ?? listed.document.companyId ?? null,
        actorRole: role,
        actorCompany: company,
        // A reason typed under "Refus" is not carried into another kind of signature.
        refusalReason: kind === "refused" ? refusalReason : null,
        proofPngBytes,
        proofSourcePath: kind === "imported" ? pickedImage : null,
      });
      clearSignature(canvasRef.current);
      setDrawingMade(false);
      setPickedImage(null);
      setRefusalReason("");
      await reloadSignatures();
      await onChanged();
    } catch (failure) {
      setError(errorMessageOr(failure, "Signature impossible."));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  return {
    versions,
    chosenVersion,
    setChosenVersion,
    signerParticipant,
    chooseParticipant,
    signerName,
    setSignerName,
    role,
    setRole,
    company,
    setCompany,
    kind,
    setKind,
    canvasRef,
    markDrawn: () => setDrawingMade(true),
    clearDrawing,
    pickedImage,
    pickImage,
    refusalReason,
    setRefusalReason,
    error,
    busy,
    save,
    signatures,
  };
}
