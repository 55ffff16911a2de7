// The forced-in fortification header, checked as this file compiles, before
// any header reads the level: with the optimiser it keeps the higher level,
// its own or the builder's, and a builder's 0 turns it off; without, it
// adds none. The level is the C library's own macro, so its reserved name
// is the point.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,cppcoreguidelines-macro-usage)
#undef _FORTIFY_SOURCE
#include "fortify.h"
#ifdef __OPTIMIZE__
static_assert(_FORTIFY_SOURCE == 2, "none asked for: ours");
#elif defined(_FORTIFY_SOURCE)
#error "fortified without the optimiser"
#endif

#undef _FORTIFY_SOURCE
#define _FORTIFY_SOURCE 1
#include "fortify.h"
#ifdef __OPTIMIZE__
static_assert(_FORTIFY_SOURCE == 2, "less asked for: ours");
#else
static_assert(_FORTIFY_SOURCE == 1, "without the optimiser: the builder's");
#endif

#undef _FORTIFY_SOURCE
#define _FORTIFY_SOURCE 0
#include "fortify.h"
static_assert(_FORTIFY_SOURCE == 0, "turned off: off");

#undef _FORTIFY_SOURCE
#define _FORTIFY_SOURCE 3
#include "fortify.h"
static_assert(_FORTIFY_SOURCE == 3, "more asked for: the builder's");
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,cppcoreguidelines-macro-usage)
