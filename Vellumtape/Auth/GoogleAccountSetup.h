#pragma once

namespace vt {

class GoogleAuth;

// Gives the program's Google account its desktop parts: the Secret Service keychain for the stored
// credentials and the desktop's browser for the sign-in page. Called once at launch.
void installGoogleAccountServices(GoogleAuth& account);

} // namespace vt
