#include "ports/services.hpp"

#include <cstring>

namespace ports {

IoError IoError::os(int err) {
    // strerror_r (GNU form) returns a pointer that may or may not be buf.
    char buf[256];
    const char* desc = ::strerror_r(err, buf, sizeof buf);
    std::string text = desc ? desc : "Unknown error";
    text += " (os error ";
    text += std::to_string(err);
    text += ")";
    return IoError{Kind::Os, err, std::move(text)};
}

}  // namespace ports
