// Text assistance: the four AI text endpoints and the account's AI usage. Each answered AI call
// uses up one action of the month; with none left, the call gets 429 AI_QUOTA_EXCEEDED. The
// texts answered are plain rewrites of what was sent (tests can queue their own answers). Test
// controls (under /__control/ai/) set the usage and queue answers.
import { fail, json } from "../lib/http.mjs";
import { checkFields, rules } from "../lib/validate.mjs";
import { badControl, controlRoute, withBody } from "./control.mjs";

const TONES = ["neutre", "professionnel", "ferme", "dernier_rappel"];
const ENDPOINTS = ["rewrite", "correct", "from-note", "meeting-summary"];

function createState() {
  return {
    usage: { unlimited: false, monthlyLimit: 50, usedActions: 0, period: "2026-12", remainingKnown: true },
    /** An answer of GET /api/usage set as it stands by the "usage" control; undefined: the usage above. */
    usageAnswer: undefined,
    answers: [],
  };
}

/** The text as a sentence: capital first letter, closing full stop. */
function sentence(text) {
  const trimmed = text.trim();
  const capital = trimmed.charAt(0).toUpperCase() + trimmed.slice(1);
  return /[.!?…]$/.test(capital) ? capital : `${capital}.`;
}

const DEFAULT_TEXTS = {
  rewrite: (body) => `Il est demandé à ${body.companyName ?? "l'entreprise"} de traiter le point suivant : ${sentence(body.rawText)}`,
  correct: (body) => sentence(body.rawText),
  "from-note": (body) => `Observation${body.lotLabel ? ` (${body.lotLabel})` : ""} : ${sentence(body.rawText)}`,
  "meeting-summary": (body) => `- ${body.rawText.split("\n").filter((line) => line.startsWith("- ")).length} observation(s) passée(s) en revue.`,
};

const FIELD_RULES = {
  rewrite: { rawText: rules.nonEmptyText, tone: rules.oneOf(...TONES), lotLabel: rules.optional(rules.text), companyName: rules.optional(rules.text) },
  correct: { rawText: rules.nonEmptyText },
  "from-note": { rawText: rules.nonEmptyText, lotLabel: rules.optional(rules.text), companyName: rules.optional(rules.text) },
  "meeting-summary": { rawText: rules.nonEmptyText },
};

function remaining(usage) {
  return usage.unlimited ? null : Math.max(0, usage.monthlyLimit - usage.usedActions);
}

function endpoint(name) {
  return (ctx) => {
    const refused = checkFields(ctx.body, FIELD_RULES[name]);
    if (refused) return refused;
    const ai = ctx.state.modules.ai;
    if (!ai.usage.unlimited && remaining(ai.usage) <= 0) {
      return fail(429, "AI_QUOTA_EXCEEDED", "Quota IA mensuel atteint.");
    }
    ai.usage.usedActions += 1;
    const queued = ai.answers.findIndex((answer) => answer.endpoint === undefined || answer.endpoint === name);
    if (queued >= 0) {
      const [answer] = ai.answers.splice(queued, 1);
      return json(200, answer.body);
    }
    return json(200, { formattedText: DEFAULT_TEXTS[name](ctx.body) });
  };
}

/** GET /api/usage -> {unlimited, remaining (null when unknown or unlimited), usedActions, monthlyLimit, period}. */
function usage(ctx) {
  const { usage: u, usageAnswer } = ctx.state.modules.ai;
  if (usageAnswer !== undefined) return json(200, usageAnswer);
  return json(200, {
    unlimited: u.unlimited,
    remaining: u.remainingKnown ? remaining(u) : null,
    usedActions: u.usedActions,
    monthlyLimit: u.monthlyLimit,
    period: u.period,
  });
}

/** POST /__control/ai/usage {unlimited?, monthlyLimit?, usedActions?, period?, remainingKnown?} -> {usage}. */
function setUsage(ctx, changes) {
  const u = ctx.state.modules.ai.usage;
  for (const name of ["unlimited", "remainingKnown"]) {
    if (changes[name] !== undefined && typeof changes[name] !== "boolean") return badControl(`${name} must be a boolean`);
  }
  for (const name of ["monthlyLimit", "usedActions"]) {
    if (changes[name] !== undefined && !(Number.isSafeInteger(changes[name]) && changes[name] >= 0)) return badControl(`${name} must be a whole number`);
  }
  if (changes.period !== undefined && typeof changes.period !== "string") return badControl("period must be a text");
  Object.assign(u, changes);
  ctx.state.modules.ai.usageAnswer = undefined;
  return json(200, { usage: u });
}

/** POST /__control/ai/answers {endpoint?, formattedText?, body?} -> {answers}: the next matching call answers this body. */
function queueAnswer(ctx, request) {
  if (request.endpoint !== undefined && !ENDPOINTS.includes(request.endpoint)) return badControl(`endpoint must be one of ${ENDPOINTS.join(", ")}`);
  const body = request.body !== undefined ? request.body : { formattedText: request.formattedText };
  const ai = ctx.state.modules.ai;
  ai.answers.push({ endpoint: request.endpoint, body });
  return json(201, { answers: ai.answers });
}

export const aiModule = {
  name: "ai",
  createState,
  routes: [
    ...ENDPOINTS.map((name) => ({ method: "POST", path: `/api/ai/${name}`, access: "bearer", body: "json", handler: endpoint(name) })),
    { method: "GET", path: "/api/usage", access: "bearer", body: "none", handler: usage },
  ],
  controlRoutes: [controlRoute("POST", "/ai/usage", withBody(setUsage)), controlRoute("POST", "/ai/answers", withBody(queueAnswer))],
};
