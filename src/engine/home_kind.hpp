// Whether an opened home is the user's own or a marked test home: it picks
// the window's title, the running-applications source and how far a
// snapshot of them is trusted, and it gates relaunch and the self tests.
#pragma once

namespace engine {

enum class HomeKind : unsigned char { Live, Fixture };

}  // namespace engine
