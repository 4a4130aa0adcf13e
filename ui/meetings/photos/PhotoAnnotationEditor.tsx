import { useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";

import {
  ANNOTATION_AREA_FILL,
  ANNOTATION_COLOR,
  MIN_SHAPE_SIZE,
  annotationLabel,
  arrowHeadCorners,
  createShapeFromDrag,
  emptyAnnotations,
  labelAnchorPx,
  parseAnnotations,
  serializeAnnotations,
  shapeListLabel,
  shapeSize,
  withShapeLabel,
  type AnnotationPoint,
  type AnnotationShape,
  type AnnotationTool,
} from "../../data/rules/photoAnnotations";
import { FormError } from "../FormError";
import { ModalDialog } from "../../shell/components/ModalDialog";
import { annotatedPhotoPath, burnAnnotationsIntoJpeg } from "./annotationBurnIn";
import { useImageFileUrl } from "./useImageFileUrl";

export interface SavedAnnotations {
  annotationsJson: string | null;
  annotatedLocalUri: string | null;
}

export interface PhotoAnnotationEditorProps {
  open: boolean;
  /** The photo's own file, never its annotated copy. */
  localUri: string;
  projectId: string;
  photoId: string;
  initialAnnotationsJson: string | null;
  onClose(): void;
  /** Resolves once the host has stored the result. */
  onSaved(result: SavedAnnotations): Promise<void>;
}

const TOOLS: ReadonlyArray<[AnnotationTool, string]> = [
  ["arrow", "Flèche"],
  ["circle", "Cercle"],
  ["rect", "Cadre"],
];

/** Draws red arrows, circles, frames and texts over a photo and stores them with an annotated copy. */
export function PhotoAnnotationEditor(props: PhotoAnnotationEditorProps) {
  if (!props.open) return null;
  return <AnnotationEditorDialog {...props} />;
}

function AnnotationEditorDialog({ localUri, projectId, photoId, initialAnnotationsJson, onClose, onSaved }: PhotoAnnotationEditorProps) {
  const [tool, setTool] = useState<AnnotationTool>("arrow");
  const [shapes, setShapes] = useState<AnnotationShape[]>(() => (parseAnnotations(initialAnnotationsJson) ?? emptyAnnotations()).shapes);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [labelDraft, setLabelDraft] = useState("");
  const [textBoxOpen, setTextBoxOpen] = useState(false);
  const [textDraft, setTextDraft] = useState("");
  const [press, setPress] = useState<AnnotationPoint | null>(null);
  const [current, setCurrent] = useState<AnnotationPoint | null>(null);
  const [errorText, setErrorText] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [size, setSize] = useState({ width: 1, height: 1 });
  const picture = useRef<HTMLImageElement>(null);

  const { url: imageUrl, unreadable } = useImageFileUrl(localUri);

  const measure = () => {
    const box = picture.current?.getBoundingClientRect();
    if (box) setSize({ width: box.width || 1, height: box.height || 1 });
  };
  useLayoutEffect(() => {
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, []);

  const selected = shapes.find((shape) => shape.id === selectedId) ?? null;
  const select = (shape: AnnotationShape | null) => {
    setSelectedId(shape?.id ?? null);
    setLabelDraft(shape ? (annotationLabel(shape) ?? "") : "");
  };
  const remove = (id: string) => {
    setShapes((list) => list.filter((shape) => shape.id !== id));
    if (id === selectedId) select(null);
  };

  const pointAt = (event: PointerEvent): AnnotationPoint | null => {
    const box = picture.current?.getBoundingClientRect();
    if (!box || box.width === 0 || box.height === 0) return null;
    const clamp = (value: number) => Math.min(1, Math.max(0, value));
    return { x: clamp((event.clientX - box.left) / box.width), y: clamp((event.clientY - box.top) / box.height) };
  };
  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (textBoxOpen) return;
    const point = pointAt(event);
    if (!point) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    setPress(point);
    setCurrent(point);
  };
  const onPointerMove = (event: PointerEvent) => {
    if (!press) return;
    const point = pointAt(event);
    if (point) setCurrent(point);
  };
  const onPointerEnd = () => {
    if (press && current) {
      const shape = createShapeFromDrag(crypto.randomUUID(), tool, press, current, size.width, size.height);
      if (shapeSize(shape) >= MIN_SHAPE_SIZE) {
        setShapes((list) => [...list, shape]);
        setSelectedId(shape.id);
        setLabelDraft("");
      }
    }
    setPress(null);
    setCurrent(null);
  };

  const placeText = () => {
    const text = textDraft.trim();
    if (text === "") return;
    const shape: AnnotationShape = { id: crypto.randomUUID(), type: "text", x: 0.5, y: 0.5, text };
    setShapes((list) => [...list, shape]);
    select(shape);
    setTextBoxOpen(false);
    setTextDraft("");
  };
  const labelled = (list: AnnotationShape[]) => list.map((shape) => (shape.id === selectedId && shape.type !== "text" ? withShapeLabel(shape, labelDraft) : shape));

  const save = async () => {
    setErrorText(null);
    const finalShapes = labelled(shapes);
    setShapes(finalShapes);
    setSaving(true);
    try {
      const annotationsJson = serializeAnnotations({ version: 1, shapes: finalShapes });
      const annotatedLocalUri = finalShapes.length > 0 ? await burnAnnotationsIntoJpeg(localUri, { version: 1, shapes: finalShapes }, annotatedPhotoPath(projectId, photoId)) : null;
      await onSaved({ annotationsJson, annotatedLocalUri });
      onClose();
    } catch (error) {
      setErrorText(error instanceof Error && error.message ? error.message : "Enregistrement impossible");
    } finally {
      setSaving(false);
    }
  };

  const drawing = press && current ? createShapeFromDrag("drawing", tool, press, current, size.width, size.height) : null;
  return (
    <ModalDialog title="Annoter la photo" className="cv-photo-annotation-editor" onBackdrop={onClose}>
      <div className="cv-photo-annotation-editor__tools" role="toolbar" aria-label="Outils d'annotation">
        {TOOLS.map(([value, label]) => (
          <button key={value} type="button" className={tool === value ? "cv-chip cv-chip--sm cv-chip--active" : "cv-chip cv-chip--sm"} aria-pressed={tool === value} onClick={() => setTool(value)}>
            {label}
          </button>
        ))}
        <button type="button" className={textBoxOpen ? "cv-chip cv-chip--sm cv-chip--active" : "cv-chip cv-chip--sm"} onClick={() => setTextBoxOpen(true)}>
          Texte
        </button>
        <button type="button" className="cv-chip cv-chip--sm" onClick={() => (selected ? remove(selected.id) : shapes.length > 0 && remove(shapes[shapes.length - 1].id))}>
          Supprimer
        </button>
      </div>
      {textBoxOpen ? (
        <div className="cv-inline-actions">
          <label className="cv-field">
            <span>Texte sur l'image</span>
            <input value={textDraft} onChange={(event) => setTextDraft(event.target.value)} onKeyDown={onEnter(placeText)} />
          </label>
          <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" onClick={placeText}>
            Placer le texte
          </button>
        </div>
      ) : null}
      <div className="cv-photo-annotation-editor__canvas" onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={onPointerEnd} onPointerCancel={onPointerEnd}>
        {imageUrl ? (
          <>
            <img ref={picture} className="cv-photo-annotation-editor__image" src={imageUrl} alt="Photo à annoter" draggable={false} onLoad={measure} />
            <svg className="cv-photo-annotation-editor__svg" viewBox={`0 0 ${size.width} ${size.height}`} width={size.width} height={size.height} aria-hidden="true">
              {shapes.map((shape) => (
                <AnnotationShapeView key={shape.id} shape={shape} width={size.width} height={size.height} selected={shape.id === selectedId} />
              ))}
              {drawing ? <AnnotationShapeView shape={drawing} width={size.width} height={size.height} selected={false} /> : null}
            </svg>
          </>
        ) : errorText || unreadable ? null : (
          <p className="cv-hint">Chargement…</p>
        )}
      </div>
      {shapes.length > 0 ? (
        <ul className="cv-photo-annotation-editor__shape-list" aria-label="Annotations">
          {shapes.map((shape, index) => {
            const name = shapeListLabel(shape, index + 1);
            return (
              <li key={shape.id} className="cv-photo-annotation-editor__shape-item">
                <button type="button" className={shape.id === selectedId ? "cv-photo-annotation-editor__shape-select cv-photo-annotation-editor__shape-select--active" : "cv-photo-annotation-editor__shape-select"} aria-pressed={shape.id === selectedId} onClick={() => select(shape)}>
                  {name}
                </button>
                <button type="button" className="cv-photo-annotation-editor__shape-delete" aria-label={`Supprimer ${name}`} onClick={() => remove(shape.id)}>
                  ×
                </button>
              </li>
            );
          })}
        </ul>
      ) : null}
      {selected && selected.type !== "text" ? (
        <div className="cv-photo-annotation-editor__label-box">
          <label className="cv-field">
            <span>Libellé (optionnel)</span>
            <input value={labelDraft} onChange={(event) => setLabelDraft(event.target.value)} onKeyDown={onEnter(() => setShapes(labelled))} />
          </label>
          <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" onClick={() => setShapes(labelled)}>
            Appliquer le libellé
          </button>
        </div>
      ) : null}
      <FormError message={errorText ?? (unreadable ? "Image illisible" : null)} />
      <div className="cv-dialog__actions">
        <button type="button" className="cv-btn cv-btn--secondary" disabled={saving} onClick={onClose}>
          Fermer
        </button>
        <button type="button" className="cv-btn cv-btn--primary" disabled={saving} onClick={() => void save()}>
          {saving ? "Enregistrement…" : "Enregistrer"}
        </button>
      </div>
    </ModalDialog>
  );
}

/** Enter runs the field's own action instead of submitting a form the dialog sits in. */
function onEnter(action: () => void) {
  return (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    action();
  };
}

/** One mark over the displayed picture, in displayed pixels. */
function AnnotationShapeView({ shape, width, height, selected }: { shape: AnnotationShape; width: number; height: number; selected: boolean }) {
  const stroke = { stroke: ANNOTATION_COLOR, strokeWidth: selected ? 3 : 2 };
  const shorter = Math.min(width, height);
  const text = shape.type === "text" ? shape.text.trim() : (annotationLabel(shape) ?? "");
  const anchor = labelAnchorPx(shape, width, height);
  let body = null;
  if (shape.type === "arrow") {
    const [x1, y1, x2, y2] = [shape.x1 * width, shape.y1 * height, shape.x2 * width, shape.y2 * height];
    const head = arrowHeadCorners(x1, y1, x2, y2, 0.08 * shorter);
    body = (
      <>
        <line x1={x1} y1={y1} x2={x2} y2={y2} {...stroke} />
        <polygon points={head.map(([x, y]) => `${x},${y}`).join(" ")} fill={ANNOTATION_COLOR} />
      </>
    );
  } else if (shape.type === "circle") body = <circle cx={shape.cx * width} cy={shape.cy * height} r={shape.r * shorter} fill={ANNOTATION_AREA_FILL} {...stroke} />;
  else if (shape.type === "rect") body = <rect x={shape.x * width} y={shape.y * height} width={shape.w * width} height={shape.h * height} fill={ANNOTATION_AREA_FILL} {...stroke} />;
  return (
    <g>
      {body}
      {text !== "" ? (
        <text x={anchor.x} y={anchor.y} fill={ANNOTATION_COLOR} fontSize={shape.type === "text" ? 12 : 11} fontWeight={700}>
          {text}
        </text>
      ) : null}
    </g>
  );
}
