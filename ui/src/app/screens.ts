// The sign-in screens' chunk: the first screen of a start that is not signed in, and
// fetched once the chat list stands in one that is, for a sign-out.
export const loadAuthScreens = () => import("../features/auth/lazy");
