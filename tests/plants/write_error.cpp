#include "plant.h"

// Linked without the runtime, which reports a failed write: the failure
// passes as success.
int main()
{
    return palindromes_report();
}
