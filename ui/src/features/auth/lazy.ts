// The sign-in screens, loaded only when the session needs them.
export { SignInRouter } from "./screen/sign_in";
export { SecondFactorScreen } from "./screen/second_factor";
export { NewPasswordScreen } from "./screen/new_password";
