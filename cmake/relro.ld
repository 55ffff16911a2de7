/* Given to GNU ld with -T, for a static program. The C library's stdio jump
   tables, the hooks it runs at exit, and the list of what it frees for a
   memory checker are written once, by start-up's relocation or by the link,
   and never after. Left alone, they come after .data, where they stay
   writable; placed here, they fall in RELRO, which start-up makes read-only.
   Each output section keeps its input's name, so that the __start_ and
   __stop_ symbols that the library reads still bound it. */
SECTIONS
{
  __libc_subfreeres : { KEEP (*(__libc_subfreeres)) }
  __libc_IO_vtables : { KEEP (*(__libc_IO_vtables)) }
  __libc_atexit : { KEEP (*(__libc_atexit)) }
}
INSERT AFTER .data.rel.ro;
