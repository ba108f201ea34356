/*
 * Builds each hyphen rule line once, on first use, and hands out views of it.
 */
#include "tablefile/Format.h"

#include <string>

namespace tablefile {

std::string_view ruleLineA() {
    static const std::string line(kRuleALength, '-');
    return line;
}

std::string_view ruleLineB() {
    static const std::string line(kRuleBLength, '-');
    return line;
}

}  // namespace tablefile
