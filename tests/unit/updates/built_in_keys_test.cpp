#include "engine/platform/updates/built_in_keys.h"
#include "update_server.h"

#include <gtest/gtest.h>

// Built against a source generated from two known public keys (CMakeLists.txt beside this
// file), as a release build generates it from its cache variables.
namespace lumivo::updates {
namespace {

TEST(BuiltInPublicKeys, CarriesTheConfiguredFilesByteForByte) {
    const UpdatePublicKeys keys = builtInPublicKeys();
    EXPECT_EQ(keys.dsaPem, lumivo::testing::readWholeFile(LUMIVO_TEST_DSA_KEY));
    EXPECT_EQ(keys.ed25519Pem, lumivo::testing::readWholeFile(LUMIVO_TEST_ED25519_KEY));
    // Both are keys of their kind, so an item signed either way can be checked.
    AppcastItem item;
    item.dsaSignature = "x";
    EXPECT_EQ(signatureProblem(item, {keys.dsaPem, {}}), QString());
    item.edSignature = "x";
    EXPECT_EQ(signatureProblem(item, {{}, keys.ed25519Pem}), QString());
}

} // namespace
} // namespace lumivo::updates
