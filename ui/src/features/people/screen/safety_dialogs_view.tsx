import "../parts/people.css";
import { BlockConfirm } from "./block_confirm";
import { ReportDialog } from "./report_dialog";

/** Mounted once by the main shell. */
export function SafetyDialogs() {
  return (
    <>
      <BlockConfirm />
      <ReportDialog />
    </>
  );
}
