// PC key codes as read_key_code gives them: (scan code << 8) | character code.
#ifndef TESTS_SUPPORT_PC_KEYS_H
#define TESTS_SUPPORT_PC_KEYS_H

#include <stdint.h>

enum PcKey : uint16_t {
    KEY_ENTER = 0x1C0D,
    KEY_ESC = 0x011B,
    KEY_BACKSPACE = 0x0E08,
    KEY_TAB = 0x0F09,
    KEY_SPACE = 0x3920,
    KEY_F1 = 0x3B00,
    KEY_HOME = 0x4700,
    KEY_LEFT = 0x4B00,
    KEY_RIGHT = 0x4D00,
    KEY_END = 0x4F00,
    KEY_INS = 0x5200,
    KEY_DEL = 0x5300,
};

#endif
