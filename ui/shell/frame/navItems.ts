import { Building2, HardHat, House, Images, Settings, type LucideIcon } from "lucide-react";

export interface NavItem {
  to: string;
  label: string;
  icon: LucideIcon;
  /** Active on this path only, not on the paths beneath it. */
  end: boolean;
}

/** The sidebar entries, in order. */
export const NAV_ITEMS: readonly NavItem[] = [
  { to: "/", label: "Accueil", icon: House, end: true },
  { to: "/projects", label: "Chantiers", icon: HardHat, end: false },
  { to: "/companies", label: "Entreprises", icon: Building2, end: false },
  { to: "/medias", label: "Médias", icon: Images, end: false },
  { to: "/settings", label: "Paramètres", icon: Settings, end: false },
];
