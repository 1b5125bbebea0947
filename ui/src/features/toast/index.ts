export { toastState, type Toast } from "./store/toast_store";
export { ToastView } from "./screen/toast_view";
