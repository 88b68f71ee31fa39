// Shared objects that look like engine plugins but are not usable ones, for the stand-ins'
// refusals: LUMIVO_FAKE_PLUGIN selects what is wrong with it.
//   1: no version entry at all (some other library)
//   2: the version entry answers another version
//   3: the right version, but no component entry

#include "engine/platform/plugin_library.h"

#if LUMIVO_FAKE_PLUGIN == 1
extern "C" Q_DECL_EXPORT int some_other_library() {
    return 0;
}
#elif LUMIVO_FAKE_PLUGIN == 2
extern "C" Q_DECL_EXPORT int lumivo_engine_plugin_abi() {
    return lumivo::enginePluginAbiVersion + 1;
}
extern "C" Q_DECL_EXPORT void* lumivo_audio_player_factory(const char*) {
    return nullptr;
}
extern "C" Q_DECL_EXPORT void* lumivo_auto_updater(const void*) {
    return nullptr;
}
#elif LUMIVO_FAKE_PLUGIN == 3
extern "C" Q_DECL_EXPORT int lumivo_engine_plugin_abi() {
    return lumivo::enginePluginAbiVersion;
}
#endif
