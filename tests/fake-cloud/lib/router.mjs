// The route table. A route is { method, path, access, body, handler }:
//   path    segments of text, ":name" for a parameter, a final "*" for any rest (params.rest)
//   access  which headers the request must carry (see guards.mjs)
//   body    "json" (a JSON object), "none" (no body, no Content-Type) or "raw" (handler reads ctx.bytes)
//   handler (ctx) => answer record, or a promise of one, or ANSWERED
// A module of routes is { name, routes, createState? }; createState gives the module's part of
// the server state (state.modules[name]), made again at each reset.

/** Builds a matcher over the routes; `match` gives { route, params } or { status: 404 | 405 }. */
export function createRouter(routes) {
  const compiled = routes.map((route) => ({ route, segments: route.path.split("/").slice(1) }));
  return {
    match(method, pathname) {
      const parts = pathname.split("/").slice(1);
      let pathFound = false;
      for (const { route, segments } of compiled) {
        const params = matchSegments(segments, parts);
        if (!params) continue;
        pathFound = true;
        if (route.method === method) return { route, params };
      }
      return { status: pathFound ? 405 : 404 };
    },
  };
}

function matchSegments(segments, parts) {
  const params = {};
  for (let i = 0; i < segments.length; i++) {
    const segment = segments[i];
    if (segment === "*" && i === segments.length - 1) {
      params.rest = parts.slice(i).map(decodeURIComponent).join("/");
      return params;
    }
    if (i >= parts.length) return null;
    if (segment.startsWith(":")) params[segment.slice(1)] = decodeURIComponent(parts[i]);
    else if (segment !== parts[i]) return null;
  }
  return parts.length === segments.length ? params : null;
}
