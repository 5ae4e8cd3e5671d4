// The clean module as a whole: the authority a clean runs under and the
// records it reports, for callers that deal in both.
#pragma once

#include "engine/authority.hpp"
#include "engine/clean_records.hpp"
