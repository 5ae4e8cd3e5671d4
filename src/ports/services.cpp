/*
 * Builds an operating-system IoError, pairing the errno with the engine's formatted text.
 */
#include "ports/services.hpp"

#include "engine/format.hpp"

namespace ports {

IoError IoError::os(int err) { return IoError{Kind::Os, err, engine::format::os_error_text(err)}; }

}  // namespace ports
