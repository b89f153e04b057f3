#pragma once

#include <QString>

namespace rododav {

// Build-time endpoints, each overridable by an environment variable for
// development and tests:
//   RODODAV_API_ENDPOINT, RODODAV_SOCKET_ENDPOINT, RODODAV_UPDATE_ENDPOINT,
//   RODODAV_PORTAL_URL, RODODAV_IP_ECHO_URL.
namespace endpoints {
    QString apiOrigin(); // e.g. http://127.0.0.1:4600 (no trailing slash)
    QString apiBaseUrl(); // apiOrigin() + "/api"
    QString socketOrigin();
    QString updateOrigin();
    QString portalUrl();
    QString ipEchoUrl();
} // namespace endpoints

// The Ed25519 public key (base64) that update manifests must be signed with.
// Built in only: no environment variable can replace it.
QString updatePublicKey();

// A PEM file of a further certificate authority the update check trusts
// (RODODAV_UPDATE_CA_FILE); always empty in builds made without that setting
// (Release builds), which trust the system's store only.
QString updateCaFile();

QString appVersion(); // "2.1.11"
// "org.talvo.Rododav": the installed desktop entry's name (without
// ".desktop") and its icon's name.
QString desktopFileName();
QString platformLabel(); // "windows" on Windows builds, "linux" on Linux builds
QString deviceNamePrefix(); // "Windows PC" / "Linux PC"

} // namespace rododav
