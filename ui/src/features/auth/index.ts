export { AuthStore, type AuthPhase } from "./store/auth_store";
export { SignInRouter } from "./screen/sign_in";
export { SecondFactorScreen } from "./screen/second_factor";
export { NewPasswordScreen } from "./screen/new_password";
