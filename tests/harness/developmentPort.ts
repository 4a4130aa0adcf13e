// The loopback development port for TypeScript tests: the one plain-http
// address that the host's HTTP scope allows, so test files that serve on it
// take turns (see tests/fake-cloud/development-port.mjs, shared with the
// suites that run in Node alone).
export {
  closeDevelopmentServer,
  DEVELOPMENT_ORIGIN,
  DEVELOPMENT_PORT_WAIT_MS,
  listenOnDevelopmentPort,
  startDevelopmentCloud,
} from "../fake-cloud/development-port.mjs";
