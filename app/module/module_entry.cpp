// The application module's entry point, run by the engine once it has loaded the module.

#include "engine/module_api.h"
#include "module/module.h"
#include "module/secondary_break_main.h"

// The engine looks both entry points up by name. A Windows DLL exports only what is marked
// for export (once anything is, nothing else is exported by default).
#if defined(_WIN32)
#define LUMIVO_MODULE_ENTRY extern "C" __declspec(dllexport)
#else
#define LUMIVO_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
#endif

LUMIVO_MODULE_ENTRY int
lumivo_module_main(lumivo::ModuleContext* context) { // NOLINT(readability-identifier-naming): the C entry point the engine looks up
    using namespace lumivo;
    if (!context || context->abiVersion != moduleAbiVersion ||
        (!context->qml && !context->makeQml) || !context->messenger)
        return 2;
    // Lives until the process ends, which it does without tearing the module down.
    auto* module = new Module(*context);
    module->start();
    return 0;
}

LUMIVO_MODULE_ENTRY int
lumivo_secondary_break_main(lumivo::ModuleContext* context) { // NOLINT(readability-identifier-naming): the C entry point the engine looks up
    using namespace lumivo;
    if (!context || context->abiVersion != moduleAbiVersion || !context->qml || !context->messenger)
        return 2;
    secondaryBreakMain(*context);
    return 0;
}
