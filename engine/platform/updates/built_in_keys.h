#pragma once

// The public keys this build checks updates against: the PEM files named by the CMake cache
// variables LUMIVO_UPDATE_DSA_PUBLIC_KEY and LUMIVO_UPDATE_ED25519_PUBLIC_KEY when it was
// configured, each empty when its variable was.

#include "engine/platform/updates/signature.h"

namespace lumivo::updates {

UpdatePublicKeys builtInPublicKeys();

} // namespace lumivo::updates
