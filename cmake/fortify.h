/* Forced into the program's sources: where the optimiser runs, which
 * fortifying needs, the C library's calls are fortified at level 2, unless
 * the compiler or the builder's own flags already ask for at least as much,
 * or turn it off with 0. No include guard: the tests include it again. */
#if defined(__OPTIMIZE__) &&                                                                       \
    (!defined(_FORTIFY_SOURCE) || (_FORTIFY_SOURCE > 0 && _FORTIFY_SOURCE < 2))
#undef _FORTIFY_SOURCE
#define _FORTIFY_SOURCE 2
#endif
