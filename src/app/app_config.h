// Build-time configuration of the installer. The product's fixed values are
// here; the deployment data comes from the CMake cache variables
// ORV_SERVICE_ENDPOINT, ORV_WEB_SITE, ORV_AGREEMENT_SITE, ORV_SIGNING_KEY and
// ORV_RELEASE_PUBLIC_KEY (top-level CMakeLists.txt), generated into one
// configuration object per installer build from src/app/app_config.cc.in.

#ifndef APP_CONFIG_H_
#define APP_CONFIG_H_

#include "app/app_layer.h"

namespace config {

// Fixed by the product.
constexpr char kProductId[] = "ORVChina";
constexpr char kLauncherName[] = "orvlauncher.exe";
constexpr char kMarkerExtension[] = ".qlmcps";
// The shortcuts' file name, as bytes of the GBK code page.
constexpr char kDisplayName[] = "Velmora";

// Deployment data.
extern const char kServiceEndpoint[];
extern const char kWebSite[];
extern const char kAgreementSite[];
extern const char kSigningKey[];
// The publisher's release public key, 128 hex characters (P-256 X then Y),
// from ORV_RELEASE_PUBLIC_KEY; empty when the build has none.
extern const char kReleasePublicKey[];

}  // namespace config

#endif  // APP_CONFIG_H_
