// The icon set: our names over 24 × 24 line drawings of the lucide set (ISC licence).
import {
  Plane as L_Plane,
  TriangleAlert as L_TriangleAlert,
  AppWindow as L_AppWindow,
  Archive as L_Archive,
  ArchiveRestore as L_ArchiveRestore,
  ArrowDown as L_ArrowDown,
  ArrowLeft as L_ArrowLeft,
  ArrowUp as L_ArrowUp,
  AtSign as L_AtSign,
  Award as L_Award,
  Landmark as L_Landmark,
  Bell as L_Bell,
  BellOff as L_BellOff,
  Bookmark as L_Bookmark,
  BookOpen as L_BookOpen,
  Box as L_Box,
  Briefcase as L_Briefcase,
  Brush as L_Brush,
  Building2 as L_Building2,
  Building as L_Building,
  Cake as L_Cake,
  Calculator as L_Calculator,
  Calendar as L_Calendar,
  CalendarClock as L_CalendarClock,
  CalendarDays as L_CalendarDays,
  Camera as L_Camera,
  Car as L_Car,
  ShoppingCart as L_ShoppingCart,
  ChartColumn as L_ChartColumn,
  Check as L_Check,
  CheckCheck as L_CheckCheck,
  ChevronDown as L_ChevronDown,
  ChevronLeft as L_ChevronLeft,
  ChevronRight as L_ChevronRight,
  ChevronUp as L_ChevronUp,
  Circle as L_Circle,
  CircleAlert as L_CircleAlert,
  CircleCheck as L_CircleCheck,
  ClipboardPaste as L_ClipboardPaste,
  Clock as L_Clock,
  CloudOff as L_CloudOff,
  Code as L_Code,
  Coffee as L_Coffee,
  Compass as L_Compass,
  Copy as L_Copy,
  CornerDownLeft as L_CornerDownLeft,
  Cpu as L_Cpu,
  Crown as L_Crown,
  Download as L_Download,
  Eye as L_Eye,
  EyeOff as L_EyeOff,
  FileText as L_FileText,
  FileUp as L_FileUp,
  Flag as L_Flag,
  Zap as L_Zap,
  Folder as L_Folder,
  FolderOpen as L_FolderOpen,
  FolderPlus as L_FolderPlus,
  Forward as L_Forward,
  Gamepad2 as L_Gamepad2,
  Globe as L_Globe,
  GripVertical as L_GripVertical,
  HardDriveDownload as L_HardDriveDownload,
  Hash as L_Hash,
  HeartPulse as L_HeartPulse,
  Heart as L_Heart,
  House as L_House,
  Image as L_Image,
  Inbox as L_Inbox,
  Info as L_Info,
  Keyboard as L_Keyboard,
  KeyRound as L_KeyRound,
  Lamp as L_Lamp,
  Laptop as L_Laptop,
  LayoutGrid as L_LayoutGrid,
  Link2 as L_Link2,
  Lock as L_Lock,
  LockKeyhole as L_LockKeyhole,
  LogOut as L_LogOut,
  Mail as L_Mail,
  MailOpen as L_MailOpen,
  Maximize as L_Maximize,
  Megaphone as L_Megaphone,
  MessageCircle as L_MessageCircle,
  MessageSquarePlus as L_MessageSquarePlus,
  MessagesSquare as L_MessagesSquare,
  Mic as L_Mic,
  MicOff as L_MicOff,
  Minimize as L_Minimize,
  Smartphone as L_Smartphone,
  Banknote as L_Banknote,
  Ellipsis as L_Ellipsis,
  Palette as L_Palette,
  PanelRight as L_PanelRight,
  Paperclip as L_Paperclip,
  Pause as L_Pause,
  Pencil as L_Pencil,
  UsersRound as L_UsersRound,
  PawPrint as L_PawPrint,
  Phone as L_Phone,
  PhoneIncoming as L_PhoneIncoming,
  PhoneMissed as L_PhoneMissed,
  PhoneOff as L_PhoneOff,
  PhoneOutgoing as L_PhoneOutgoing,
  PictureInPicture2 as L_PictureInPicture2,
  Pin as L_Pin,
  PinOff as L_PinOff,
  Play as L_Play,
  Plus as L_Plus,
  Receipt as L_Receipt,
  Reply as L_Reply,
  RotateCw as L_RotateCw,
  Scissors as L_Scissors,
  Search as L_Search,
  Send as L_Send,
  Settings as L_Settings,
  Shapes as L_Shapes,
  Shield as L_Shield,
  ShieldAlert as L_ShieldAlert,
  ShieldCheck as L_ShieldCheck,
  ShieldOff as L_ShieldOff,
  Store as L_Store,
  Smile as L_Smile,
  Star as L_Star,
  Sunrise as L_Sunrise,
  Sunset as L_Sunset,
  SquareCheckBig as L_SquareCheckBig,
  GraduationCap as L_GraduationCap,
  TextSearch as L_TextSearch,
  TextSelect as L_TextSelect,
  Trash2 as L_Trash2,
  Truck as L_Truck,
  User as L_User,
  UserMinus as L_UserMinus,
  UserPlus as L_UserPlus,
  UserRound as L_UserRound,
  Users as L_Users,
  Video as L_Video,
  VideoOff as L_VideoOff,
  Volume1 as L_Volume1,
  Volume2 as L_Volume2,
  VolumeX as L_VolumeX,
  Wallet as L_Wallet,
  WifiOff as L_WifiOff,
  X as L_X,
} from "lucide";
import { makeIcon } from "./icon";

export const Airplane = makeIcon("Airplane", L_Plane);
export const AlertTriangle = makeIcon("AlertTriangle", L_TriangleAlert);
export const AppWindow = makeIcon("AppWindow", L_AppWindow);
export const Archive = makeIcon("Archive", L_Archive);
export const ArchiveRestore = makeIcon("ArchiveRestore", L_ArchiveRestore);
export const ArrowDown = makeIcon("ArrowDown", L_ArrowDown);
export const ArrowLeft = makeIcon("ArrowLeft", L_ArrowLeft);
export const ArrowUp = makeIcon("ArrowUp", L_ArrowUp);
export const AtSign = makeIcon("AtSign", L_AtSign);
export const Award = makeIcon("Award", L_Award);
export const Bank = makeIcon("Bank", L_Landmark);
export const Bell = makeIcon("Bell", L_Bell);
export const BellOff = makeIcon("BellOff", L_BellOff);
export const Bookmark = makeIcon("Bookmark", L_Bookmark, true);
export const BookOpen = makeIcon("BookOpen", L_BookOpen);
export const Box = makeIcon("Box", L_Box);
export const Briefcase = makeIcon("Briefcase", L_Briefcase);
export const Brush = makeIcon("Brush", L_Brush);
export const Building2 = makeIcon("Building2", L_Building2);
export const Buildings = makeIcon("Buildings", L_Building);
export const Cake = makeIcon("Cake", L_Cake);
export const Calculator = makeIcon("Calculator", L_Calculator);
export const Calendar = makeIcon("Calendar", L_Calendar);
export const CalendarClock = makeIcon("CalendarClock", L_CalendarClock);
export const CalendarDays = makeIcon("CalendarDays", L_CalendarDays);
export const Camera = makeIcon("Camera", L_Camera);
export const Car = makeIcon("Car", L_Car);
export const Cart = makeIcon("Cart", L_ShoppingCart);
export const Chart = makeIcon("Chart", L_ChartColumn);
export const Check = makeIcon("Check", L_Check);
export const CheckCheck = makeIcon("CheckCheck", L_CheckCheck);
export const ChevronDown = makeIcon("ChevronDown", L_ChevronDown);
export const ChevronLeft = makeIcon("ChevronLeft", L_ChevronLeft);
export const ChevronRight = makeIcon("ChevronRight", L_ChevronRight);
export const ChevronUp = makeIcon("ChevronUp", L_ChevronUp);
export const Circle = makeIcon("Circle", L_Circle);
export const CircleAlert = makeIcon("CircleAlert", L_CircleAlert);
export const CircleCheck = makeIcon("CircleCheck", L_CircleCheck);
export const ClipboardPaste = makeIcon("ClipboardPaste", L_ClipboardPaste);
export const Clock = makeIcon("Clock", L_Clock);
export const CloudOff = makeIcon("CloudOff", L_CloudOff);
export const Code = makeIcon("Code", L_Code);
export const Coffee = makeIcon("Coffee", L_Coffee);
export const Compass = makeIcon("Compass", L_Compass);
export const Copy = makeIcon("Copy", L_Copy);
export const CornerDownLeft = makeIcon("CornerDownLeft", L_CornerDownLeft);
export const Cpu = makeIcon("Cpu", L_Cpu);
export const Crown = makeIcon("Crown", L_Crown);
export const Download = makeIcon("Download", L_Download);
export const Eye = makeIcon("Eye", L_Eye);
export const EyeOff = makeIcon("EyeOff", L_EyeOff);
export const FileText = makeIcon("FileText", L_FileText);
export const FileUp = makeIcon("FileUp", L_FileUp);
export const Flag = makeIcon("Flag", L_Flag);
export const Flash = makeIcon("Flash", L_Zap);
export const Folder = makeIcon("Folder", L_Folder);
export const FolderOpen = makeIcon("FolderOpen", L_FolderOpen);
export const FolderPlus = makeIcon("FolderPlus", L_FolderPlus);
export const Forward = makeIcon("Forward", L_Forward);
export const Game = makeIcon("Game", L_Gamepad2);
export const Globe = makeIcon("Globe", L_Globe);
export const GripVertical = makeIcon("GripVertical", L_GripVertical);
export const HardDriveDownload = makeIcon("HardDriveDownload", L_HardDriveDownload);
export const Hash = makeIcon("Hash", L_Hash);
export const Health = makeIcon("Health", L_HeartPulse);
export const Heart = makeIcon("Heart", L_Heart, true);
export const Home = makeIcon("Home", L_House);
export const Image = makeIcon("Image", L_Image);
export const Inbox = makeIcon("Inbox", L_Inbox);
export const Info = makeIcon("Info", L_Info);
export const Keyboard = makeIcon("Keyboard", L_Keyboard);
export const KeyRound = makeIcon("KeyRound", L_KeyRound);
export const Lamp = makeIcon("Lamp", L_Lamp);
export const Laptop = makeIcon("Laptop", L_Laptop);
export const LayoutGrid = makeIcon("LayoutGrid", L_LayoutGrid);
export const Link2 = makeIcon("Link2", L_Link2);
export const Lock = makeIcon("Lock", L_Lock);
export const LockKeyhole = makeIcon("LockKeyhole", L_LockKeyhole);
export const LogOut = makeIcon("LogOut", L_LogOut);
export const Mail = makeIcon("Mail", L_Mail);
export const MailOpen = makeIcon("MailOpen", L_MailOpen);
export const Maximize = makeIcon("Maximize", L_Maximize);
export const Megaphone = makeIcon("Megaphone", L_Megaphone);
export const MessageCircle = makeIcon("MessageCircle", L_MessageCircle);
export const MessageSquarePlus = makeIcon("MessageSquarePlus", L_MessageSquarePlus);
export const MessagesSquare = makeIcon("MessagesSquare", L_MessagesSquare);
export const Mic = makeIcon("Mic", L_Mic);
export const MicOff = makeIcon("MicOff", L_MicOff);
export const Minimize = makeIcon("Minimize", L_Minimize);
export const Mobile = makeIcon("Mobile", L_Smartphone);
export const Money = makeIcon("Money", L_Banknote);
export const MoreHorizontal = makeIcon("MoreHorizontal", L_Ellipsis);
export const Palette = makeIcon("Palette", L_Palette);
export const PanelRight = makeIcon("PanelRight", L_PanelRight);
export const Paperclip = makeIcon("Paperclip", L_Paperclip);
export const Pause = makeIcon("Pause", L_Pause, true);
export const Pencil = makeIcon("Pencil", L_Pencil);
export const People = makeIcon("People", L_UsersRound);
export const Pet = makeIcon("Pet", L_PawPrint);
export const Phone = makeIcon("Phone", L_Phone);
export const PhoneIncoming = makeIcon("PhoneIncoming", L_PhoneIncoming);
export const PhoneMissed = makeIcon("PhoneMissed", L_PhoneMissed);
export const PhoneOff = makeIcon("PhoneOff", L_PhoneOff, true);
export const PhoneOutgoing = makeIcon("PhoneOutgoing", L_PhoneOutgoing);
export const PictureInPicture2 = makeIcon("PictureInPicture2", L_PictureInPicture2);
export const Pin = makeIcon("Pin", L_Pin);
export const PinOff = makeIcon("PinOff", L_PinOff);
export const Play = makeIcon("Play", L_Play, true);
export const Plus = makeIcon("Plus", L_Plus);
export const Receipt = makeIcon("Receipt", L_Receipt);
export const Reply = makeIcon("Reply", L_Reply);
export const RotateCw = makeIcon("RotateCw", L_RotateCw);
export const Scissors = makeIcon("Scissors", L_Scissors);
export const Search = makeIcon("Search", L_Search);
export const Send = makeIcon("Send", L_Send);
export const Settings = makeIcon("Settings", L_Settings);
export const Shapes = makeIcon("Shapes", L_Shapes);
export const Shield = makeIcon("Shield", L_Shield);
export const ShieldAlert = makeIcon("ShieldAlert", L_ShieldAlert);
export const ShieldCheck = makeIcon("ShieldCheck", L_ShieldCheck);
export const ShieldOff = makeIcon("ShieldOff", L_ShieldOff);
export const Shop = makeIcon("Shop", L_Store);
export const Smile = makeIcon("Smile", L_Smile);
export const Star = makeIcon("Star", L_Star, true);
export const Sunrise = makeIcon("Sunrise", L_Sunrise);
export const Sunset = makeIcon("Sunset", L_Sunset);
export const TaskSquare = makeIcon("TaskSquare", L_SquareCheckBig);
export const Teacher = makeIcon("Teacher", L_GraduationCap);
export const TextSearch = makeIcon("TextSearch", L_TextSearch);
export const TextSelect = makeIcon("TextSelect", L_TextSelect);
export const Trash2 = makeIcon("Trash2", L_Trash2);
export const TriangleAlert = makeIcon("TriangleAlert", L_TriangleAlert);
export const Truck = makeIcon("Truck", L_Truck);
export const User = makeIcon("User", L_User);
export const UserMinus = makeIcon("UserMinus", L_UserMinus);
export const UserPlus = makeIcon("UserPlus", L_UserPlus);
export const UserRound = makeIcon("UserRound", L_UserRound);
export const Users = makeIcon("Users", L_Users);
export const Video = makeIcon("Video", L_Video);
export const VideoOff = makeIcon("VideoOff", L_VideoOff);
export const Volume1 = makeIcon("Volume1", L_Volume1);
export const Volume2 = makeIcon("Volume2", L_Volume2);
export const VolumeX = makeIcon("VolumeX", L_VolumeX);
export const Wallet = makeIcon("Wallet", L_Wallet);
export const WifiOff = makeIcon("WifiOff", L_WifiOff);
export const X = makeIcon("X", L_X);

export const ICON_NAMES = ["Airplane","AlertTriangle","AppWindow","Archive","ArchiveRestore","ArrowDown","ArrowLeft","ArrowUp","AtSign","Award","Bank","Bell","BellOff","Bookmark","BookOpen","Box","Briefcase","Brush","Building2","Buildings","Cake","Calculator","Calendar","CalendarClock","CalendarDays","Camera","Car","Cart","Chart","Check","CheckCheck","ChevronDown","ChevronLeft","ChevronRight","ChevronUp","Circle","CircleAlert","CircleCheck","ClipboardPaste","Clock","CloudOff","Code","Coffee","Compass","Copy","CornerDownLeft","Cpu","Crown","Download","Eye","EyeOff","FileText","FileUp","Flag","Flash","Folder","FolderOpen","FolderPlus","Forward","Game","Globe","GripVertical","HardDriveDownload","Hash","Health","Heart","Home","Image","Inbox","Info","Keyboard","KeyRound","Lamp","Laptop","LayoutGrid","Link2","Lock","LockKeyhole","LogOut","Mail","MailOpen","Maximize","Megaphone","MessageCircle","MessageSquarePlus","MessagesSquare","Mic","MicOff","Minimize","Mobile","Money","MoreHorizontal","Palette","PanelRight","Paperclip","Pause","Pencil","People","Pet","Phone","PhoneIncoming","PhoneMissed","PhoneOff","PhoneOutgoing","PictureInPicture2","Pin","PinOff","Play","Plus","Receipt","Reply","RotateCw","Scissors","Search","Send","Settings","Shapes","Shield","ShieldAlert","ShieldCheck","ShieldOff","Shop","Smile","Star","Sunrise","Sunset","TaskSquare","Teacher","TextSearch","TextSelect","Trash2","TriangleAlert","Truck","User","UserMinus","UserPlus","UserRound","Users","Video","VideoOff","Volume1","Volume2","VolumeX","Wallet","WifiOff","X"] as const;
export type { Icon } from "./icon";
