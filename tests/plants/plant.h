// A program planted to break one property that an end-to-end case guards:
// the report, as the program writes it, and one fault. The guarding case
// must fail on it (.ci/guards).
#pragma once

int palindromes_report();
