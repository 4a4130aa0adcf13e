// The project pages on their routes, mounted in the real window in place of
// its page, with the stylesheet, for the smoke suite to walk the road.
import { ProjectsRoad, startProjectsRoad } from "../e2e/frame-gallery/projectsRoad";
import { showRoad } from "./roadWindow";

const showProjectsRoad = () => showRoad(startProjectsRoad, <ProjectsRoad />, "/projects");

Object.assign(window, { showProjectsRoad });
