/*
 * Routes failures of work nobody awaits: reportUnhandledError passes the exception to the
 * installed global handler, and with none installed writes one warning line built from
 * describeException through logDiagnostic.
 */
#include "core/diagnostics/diagnostics.h"

#include <QDebug>
#include <string>

namespace lumivo {
namespace {
// Created on first use, so a handler set during another file's static initialisation still lands
// in the same slot.
GlobalErrorHandler& handlerSlot() {
    static GlobalErrorHandler handler;
    return handler;
}
} // namespace

void logDiagnostic(std::string_view line) {
    qWarning().noquote() << QString::fromUtf8(line.data(), qsizetype(line.size()));
}

std::string describeException(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

void setGlobalErrorHandler(GlobalErrorHandler handler) {
    handlerSlot() = std::move(handler);
}

void reportUnhandledError(const std::exception_ptr& error) {
    if (auto& handler = handlerSlot()) {
        handler(error);
        return;
    }
    logDiagnostic("Unhandled error: " + describeException(error));
}

} // namespace lumivo
