# Endpoints and other build-time constants. Development defaults point at the
# bundled local organisation server on 127.0.0.1; release builds pass their own.
set(RODODAV_API_ENDPOINT "http://127.0.0.1:4600" CACHE STRING "Origin of the organisation's REST API (the API lives below /api)")
set(RODODAV_SOCKET_ENDPOINT "http://127.0.0.1:4600" CACHE STRING "Origin of the live-events channel")
set(RODODAV_UPDATE_ENDPOINT "http://127.0.0.1:4600" CACHE STRING "Origin of the update manifest")
set(RODODAV_PORTAL_URL "http://127.0.0.1:4600" CACHE STRING "Address of the web portal")
set(RODODAV_IP_ECHO_URL "http://127.0.0.1:4600/ip" CACHE STRING "Public IP echo service (device information only)")
# Base64 of the raw 32-byte Ed25519 public key that signs update manifests.
# The default belongs to the development signing key of the local organisation
# server (tests/peer/org-server/keys); release builds pass their own.
set(RODODAV_UPDATE_PUBLIC_KEY "5Y1vtAmaM7Y1JVPZjoGB7F8Zea4ITchp4q1JUjxfLD4=" CACHE STRING "Public key (Ed25519, base64) that update manifests must be signed with")
set(RODODAV_APP_VERSION "2.1.11" CACHE STRING "Application version")
# The name of the desktop entry and of the icon, which the window, the tray
# and notifications carry so a desktop groups them under the app.
set(RODODAV_APP_ID "org.talvo.Rododav")
# Development builds let the environment variable RODODAV_UPDATE_CA_FILE name
# a further certificate authority for the update check alone (scripts/run's
# development authority); a Release build trusts the system's store only.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(rododav_update_ca_default OFF)
else()
  set(rododav_update_ca_default ON)
endif()
option(RODODAV_UPDATE_CA_FILE_SETTING "Read RODODAV_UPDATE_CA_FILE for the update check" ${rododav_update_ca_default})
if(RODODAV_UPDATE_CA_FILE_SETTING)
  set(RODODAV_UPDATE_CA_FILE_SETTING_VALUE true)
else()
  set(RODODAV_UPDATE_CA_FILE_SETTING_VALUE false)
endif()
if(WIN32)
  set(RODODAV_PLATFORM_LABEL "windows")
  set(RODODAV_DEVICE_NAME_PREFIX "Windows PC")
else()
  set(RODODAV_PLATFORM_LABEL "linux")
  set(RODODAV_DEVICE_NAME_PREFIX "Linux PC")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_constants.h.in ${CMAKE_BINARY_DIR}/generated/build_constants.h @ONLY)
