/* Small-model MZ image: the code segment starts at the image's first byte;
   the data segment (DS = SS = ES) starts at the paragraph after the code and
   holds, in this order, 16 bytes that no object occupies (so that no object's
   address is the null pointer), read-only data, data, .bss, the near heap and
   the stack at the top of its 64 KB. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_BYTES = 0x1000;
MINIMUM_HEAP_BYTES = 48600;   /* screen saves and the decoder's buffers (39,549 bytes here) */

SECTIONS
{
  .text 0 : AT(0) {
    KEEP(*(.startup))
    *(.text .text.*)
  }
  __code_bytes = SIZEOF(.text);
  __data_paragraph = (__code_bytes + 15) / 16;

  .data 0x10 : AT(__data_paragraph * 16 + 0x10) {
    *(.rodata .rodata.*)
    *(.data .data.*)
  }
  __image_bytes = __data_paragraph * 16 + 0x10 + SIZEOF(.data);

  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }
  __heap_start = ALIGN(2);
  __heap_end = 0x10000 - STACK_BYTES;
  __stack_top = 0xFFF0;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
ASSERT(__heap_end - __heap_start >= MINIMUM_HEAP_BYTES, "the data segment leaves too little room for the heap")
