// The company pages and a project's lots page on their routes, mounted in
// the real window in place of its page, for the smoke suite to walk the road.
import { CompaniesRoad, startCompaniesRoad } from "../e2e/frame-gallery/companiesRoad";
import { showRoad } from "./roadWindow";

const showCompaniesRoad = () => showRoad(startCompaniesRoad, <CompaniesRoad />, "/companies");

Object.assign(window, { showCompaniesRoad });
