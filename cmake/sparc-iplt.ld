/* Given to GNU ld with -T, for a static SPARC program. Start-up resolves each
   of the C library's IFUNCs by rewriting an .iplt entry's first instruction
   into a branch to the chosen code, which calls then run: .iplt stays
   writable and executable. Left alone, it shares a segment with .data and
   .bss, and all of it is mapped so. Placed past .bss at a new page, .iplt
   makes a segment of its own, the only one both writable and executable. */
SECTIONS
{
  .iplt ALIGN (CONSTANT (MAXPAGESIZE)) + (. & (CONSTANT (MAXPAGESIZE) - 1)) : { *(.iplt) }
}
INSERT AFTER .bss;
