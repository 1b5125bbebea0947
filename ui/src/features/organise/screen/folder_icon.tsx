import { Bell, BookOpen, Briefcase, Building2, Code, Flag, Folder, Heart, Inbox, Megaphone, Star, Users } from "../../../ui/icons";
import { iconOf } from "../parts/rules";

const ICONS = { folder: Folder, briefcase: Briefcase, users: Users, star: Star, heart: Heart, bell: Bell, book: BookOpen, megaphone: Megaphone, code: Code, building: Building2, flag: Flag, inbox: Inbox };

export function FolderIcon({ name, size = 16 }: { name: string; size?: number }) {
  const I = ICONS[iconOf(name) as keyof typeof ICONS];
  return <I size={size} />;
}
