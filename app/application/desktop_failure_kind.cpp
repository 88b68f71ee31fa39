/*
 * Rethrows the stored exception to match its type against the recoverable families. A null pointer
 * counts as not recoverable.
 */
#include "application/desktop_failure_kind.h"

#include "channels/method_channel.h"
#include "domain/models/state_error.h"

#include <stdexcept>

namespace lumivo {

bool isRecoverableFailure(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::runtime_error&) {
        return true;
    } catch (const StateError&) {
        return true;
    } catch (const channels::MethodNotImplementedError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace lumivo
