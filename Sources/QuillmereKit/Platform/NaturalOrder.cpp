// One shared ICU collator: after it is set up it is only read, which ICU allows from any thread.
#include "Platform/NaturalOrder.hpp"

#include <unicode/ucol.h>

#include "Platform/JSON.hpp"

namespace quillmere {

namespace {

// Null when ICU cannot open or set up the collator; that outcome is kept as well, so every later
// comparison goes by bytes.
UCollator* naturalCollator() {
  static UCollator* const collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* made = ucol_open("", &status);
    if (U_FAILURE(status)) return static_cast<UCollator*>(nullptr);
    ucol_setAttribute(made, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    // Secondary strength leaves out case, a tertiary difference, but still tells accents apart.
    ucol_setAttribute(made, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    if (U_FAILURE(status)) {
      ucol_close(made);
      return static_cast<UCollator*>(nullptr);
    }
    return made;
  }();
  return collator;
}

}  // namespace

int naturalCompare(std::string_view a, std::string_view b) {
  if (UCollator* collator = naturalCollator()) {
    // ICU is handed the repaired copies, while the tie-break below compares the original bytes, so
    // two different texts that repair to the same one still get an order.
    std::string left = repairUTF8(a), right = repairUTF8(b);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = ucol_strcollUTF8(collator, left.data(), static_cast<int32_t>(left.size()),
                                               right.data(), static_cast<int32_t>(right.size()), &status);
    if (U_SUCCESS(status) && result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
  }
  int bytes = a.compare(b);
  return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

}  // namespace quillmere
