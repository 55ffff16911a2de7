/* Given to GNU ld with -T, after relro.ld, where the default script puts the
   GOT after .data (riscv64, hppa). In a static program the link fills it, or
   start-up's relocation does, and nothing writes it after; their code reaches
   it from anywhere, so it can sit in RELRO. Not for MIPS: its code loads GOT
   entries with 16-bit offsets from _gp, which the default script sets just
   past .data, and the link fails with the GOT moved out of that reach. */
SECTIONS
{
  .got : { *(.got.plt) *(.igot.plt) *(.got) *(.igot) }
}
INSERT AFTER .data.rel.ro;
