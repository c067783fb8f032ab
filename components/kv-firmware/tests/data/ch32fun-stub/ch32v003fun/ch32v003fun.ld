/* A stand-in for ch32fun's linker template: the preprocessor picks the memory by TARGET_MCU_LD. */
#if TARGET_MCU_LD == 0
#define FLASH_SIZE 16K
#define RAM_SIZE 2K
#else
#error "only the CH32V003's memory here"
#endif

ENTRY(_start)

MEMORY
{
    FLASH (rx) : ORIGIN = 0x00000000, LENGTH = FLASH_SIZE
    RAM (xrw) : ORIGIN = 0x20000000, LENGTH = RAM_SIZE
}

SECTIONS
{
    .init : { KEEP(*(.init)) } >FLASH
    .text : { *(.text*) *(.rodata*) *(.srodata*) } >FLASH
    .data : { *(.data*) *(.sdata*) } >RAM AT>FLASH
    .bss : { *(.bss*) *(.sbss*) *(COMMON) } >RAM
    PROVIDE(_eusrstack = ORIGIN(RAM) + LENGTH(RAM));
}
