export { RowMenu, rowMenuProps, rowMenuState } from "./screen/row_menu";
export { FoldersPage, FolderEditor } from "./screen/folders_page";
export { FolderIcon } from "./screen/folder_icon";
export { organise, folderEditorState, failText } from "./store/actions";
export { startDrag } from "./parts/drag_list";
export * from "./parts/rules";
export { StripMenu, stripMenuProps } from "./screen/strip_menu";
