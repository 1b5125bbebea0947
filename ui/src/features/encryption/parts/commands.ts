// What the encryption screens show for a failed command.
import { errorCode } from "../../../ipc/invoke";

export const failureCode = (e: unknown): string => errorCode(e);
