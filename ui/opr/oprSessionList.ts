// The OPR sessions of a project, as the project pages list and count them.

export { listOprSessions } from "./sessionService";
