/*
 * Turns the launch enums into fixed names; a Bundle kind nests its signing name, so Bundle with
 * AdHoc signing reads "Bundle(AdHoc)".
 */
#include "ports/launch.hpp"

namespace ports {

std::string signing_name(Signing s) {
    switch (s) {
        case Signing::Team: return "Team";
        case Signing::AdHoc: return "AdHoc";
        // Other leaves the switch, so any value outside the listed cases also reads "Other".
        case Signing::Other: break;
    }
    return "Other";
}

std::string launch_kind_text(const LaunchKind& k) {
    using K = LaunchKind::Kind;
    switch (k.kind) {
        case K::Bundle: return "Bundle(" + signing_name(k.signing) + ")";
        case K::Unknown: return "Unknown";
        case K::NotBundle: return "NotBundle";
        case K::FromTerminal: return "FromTerminal";
        case K::Translocated: break;
    }
    return "Translocated";
}

}  // namespace ports
