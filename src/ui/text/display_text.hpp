// Text as the window draws it. A name may be stored decomposed (Hangul as
// loose jamo, a letter and its accent as two characters, as files copied
// from some systems carry); drawn as stored it shows as pieces, so the
// window composes it first. Only what is drawn and measured changes: the
// engine's names and the reports keep their bytes.
#pragma once

#include <string>
#include <string_view>

namespace ui {

// The text composed to Unicode's NFC. Text that is not UTF-8 comes back as
// it went in, and so does text that is already composed.
std::string composed(std::string_view text);

// The same without a copy for text that composing leaves as it is (nearly
// all): the result views either `text` or `storage`, which holds the
// composed text when it differs.
std::string_view composed(std::string_view text, std::string& storage);

}  // namespace ui
