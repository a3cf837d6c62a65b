// The keyboard: scripted codes for tests, else standard input decoded into
// PC character and scan codes.
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "platform/linux/host_internal.h"
#include "platform/linux/system.h"

enum {
    KEY_ESC = 0x011B,
    KEY_ENTER = 0x1C0D,
    KEY_BACKSPACE = 0x0E08,
    KEY_TAB = 0x0F09,
    SEQUENCE_WAIT_MS = 50,   // a lone ESC is Esc when nothing follows this soon
};

static uint16_t *script;
static size_t script_length;
static size_t script_position;
static int scripted;

static uint8_t pending[32];
static size_t pending_length;
static int input_ended;
static int key_read;   // a key came from standard input, or its end was reported

void keys_reset()
{
    free(script);
    script = 0;
    script_length = 0;
    script_position = 0;
    scripted = 0;
    pending_length = 0;
    input_ended = 0;
    key_read = 0;
}

void host_script_keys(const uint16_t *codes, size_t count)
{
    keys_reset();
    scripted = 1;
    if (count == 0)
        return;
    script = (uint16_t *)malloc(count * sizeof *script);
    if (!script)
        return;
    memcpy(script, codes, count * sizeof *script);
    script_length = count;
}

int keys_scripted()
{
    return HOST_CONTROLS && scripted;
}

size_t host_keys_left()
{
    return script_length - script_position;
}

// The characters of the US layout by scan code from 0x02 on, typed plain
// and shifted; a blank stands for a key without a character (Backspace,
// Tab, Enter, Ctrl, left Shift).
// Both layers in one text, the shifted after the plain.
#define PLAIN_KEYS "1234567890-=  qwertyuiop[]  asdfghjkl;'` \\zxcvbnm,./"
#define SHIFTED_KEYS "!@#$%^&*()_+  QWERTYUIOP{}  ASDFGHJKL:\"~ |ZXCVBNM<>?"
static_assert(sizeof PLAIN_KEYS == sizeof SHIFTED_KEYS, "both layers cover the same keys");
static const char layout_keys[] = PLAIN_KEYS SHIFTED_KEYS;
enum { LAYER_KEYS = sizeof PLAIN_KEYS - 1, FIRST_KEY_SCAN = 0x02, SPACE_SCAN = 0x39 };

static uint8_t scan_of_character(uint8_t character)
{
    if (character == ' ')
        return SPACE_SCAN;
    const char *at = (const char *)memchr(layout_keys, character, sizeof layout_keys - 1);
    return at ? (uint8_t)(FIRST_KEY_SCAN + (at - layout_keys) % LAYER_KEYS) : 0;
}

// Escape sequences, CSI (ESC [) or SS3 (ESC O): a final letter names the
// key whatever the introducer and the parameters (ESC O A and ESC [ 1 ; 5 A
// are Up); a final "~" does by the first parameter. The PC scan codes of
// the letters, then of the "~" keys by parameter, 0 for none.
static const char final_letters[] = "ABCDHFPQRS";
static const uint8_t letter_scans[] = {0x48, 0x50, 0x4D, 0x4B, 0x47, 0x4F, 0x3B, 0x3C, 0x3D, 0x3E};
static const uint8_t tilde_scans[] = {
    0, 0x47, 0x52, 0x53, 0x4F, 0x49, 0x51, 0x47, 0x4F, 0, 0,
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0, 0x40, 0x41, 0x42, 0x43, 0x44,
};
static_assert(sizeof letter_scans == sizeof final_letters - 1, "a scan code for each final letter");

// Decodes ESC [ ... final or ESC O final; 0 when incomplete.
static size_t decode_sequence(const uint8_t *bytes, size_t length, uint16_t *key_code)
{
    char introducer = (char)bytes[1];
    size_t at = 2;
    unsigned parameter = 0;
    int in_first_parameter = 1;
    if (introducer == '[') {
        while (at < length && bytes[at] >= 0x20 && bytes[at] <= 0x3F) {
            if (bytes[at] >= '0' && bytes[at] <= '9' && in_first_parameter && parameter < 1000)
                parameter = parameter * 10 + (bytes[at] - '0');
            else
                in_first_parameter = 0;
            ++at;
        }
    }
    if (at >= length)
        return 0;
    char final_byte = (char)bytes[at];
    const char *letter = (const char *)memchr(final_letters, final_byte, sizeof final_letters - 1);
    *key_code = 0;
    if (introducer == 'O' && final_byte == 'M')
        *key_code = KEY_ENTER;
    else if (letter)
        *key_code = (uint16_t)(letter_scans[letter - final_letters] << 8);
    else if (final_byte == '~' && introducer == '[' && parameter < sizeof tilde_scans)
        *key_code = (uint16_t)(tilde_scans[parameter] << 8);
    return at + 1;
}

// A UTF-8 character that code page 437 has becomes its CP437 code.
static size_t decode_utf8(const uint8_t *bytes, size_t length, int more_may_follow, uint16_t *key_code)
{
    uint8_t lead = bytes[0];
    size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    *key_code = 0;
    if (lead < 0xC2 || lead > 0xF4)
        return 1;
    // The bytes there are checked even when more are needed.
    size_t present = length < needed ? length : needed;
    uint32_t point = lead & (0x7F >> needed);
    for (size_t i = 1; i < present; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return 1;
        point = (point << 6) | (bytes[i] & 0x3F);
    }
    if (present < needed)
        return more_may_follow ? 0 : length;
    for (int code = 0x80; code < 256; ++code)
        if (cp437_point((uint8_t)code) == point)
            *key_code = (uint16_t)code;
    return needed;
}

size_t host_decode_key(const uint8_t *bytes, size_t length, int more_may_follow, uint16_t *key_code)
{
    if (length == 0)
        return 0;
    uint8_t first = bytes[0];
    *key_code = 0;
    if (first == 0x1B) {
        if (length >= 2 && (bytes[1] == '[' || bytes[1] == 'O')) {
            size_t used = decode_sequence(bytes, length, key_code);
            if (used || more_may_follow)
                return used;
        } else if (length == 1 && more_may_follow) {
            return 0;
        }
        *key_code = KEY_ESC;
        return 1;
    }
    if (first == '\r' || first == '\n')
        *key_code = KEY_ENTER;
    else if (first == 0x7F || first == 0x08)
        *key_code = KEY_BACKSPACE;
    else if (first == '\t')
        *key_code = KEY_TAB;
    else if (first >= 1 && first <= 26)
        *key_code = (uint16_t)((scan_of_character((uint8_t)('a' + first - 1)) << 8) | first);
    else if (first >= 0x20 && first < 0x7F)
        *key_code = (uint16_t)((scan_of_character(first) << 8) | first);
    else if (first >= 0x80)
        return decode_utf8(bytes, length, more_may_follow, key_code);
    return 1;
}

// Waits up to milliseconds (-1: no limit) for standard input; 1 when readable.
static int input_ready(int milliseconds)
{
    PollWatch watch = {0, POLL_INPUT, 0};
    long ready;
    while ((ready = sys_poll(&watch, 1, milliseconds)) == -EINTR)
        run_pending_interrupt();
    return ready > 0;
}

static void take_input()
{
    long got;
    while ((got = sys_read(0, pending + pending_length, sizeof pending - pending_length)) == -EINTR)
        run_pending_interrupt();
    if (got <= 0)
        input_ended = 1;
    else
        pending_length += (size_t)got;
}

// Standard input ended before the first key (it was /dev/null, or an empty
// pipe): every wait takes Esc, and the user learns why on standard error,
// in the host's own text.
static void report_input_ended()
{
    static const char text[] = ": standard input ended before the first key; --target DIR installs without keys\n";
    const char *name = program_path();
    const char *slash = strrchr(name, '/');
    name = slash ? slash + 1 : name;
    terminal_release();
    sys_write_all(2, name, strlen(name));
    sys_write_all(2, text, sizeof text - 1);
    key_read = 1;
}

uint16_t read_key_code()
{
    if (HOST_CONTROLS && scripted)
        return script_position < script_length ? script[script_position++] : (uint16_t)KEY_ESC;
    // Raw before drawing: once the screen shows, typed keys are not echoed.
    terminal_raw_input();
    presenter_flush();
    for (;;) {
        if (pending_length == 0) {
            if (input_ended && !key_read)
                report_input_ended();
            if (input_ended)
                return KEY_ESC;
            presenter_wait_for_input();
            take_input();
            continue;
        }
        uint16_t code;
        int more = !input_ended && pending_length < sizeof pending;
        size_t used = host_decode_key(pending, pending_length, more, &code);
        if (used == 0) {
            // A partial sequence gets a short wait for the rest, then stands as it is.
            if (input_ready(SEQUENCE_WAIT_MS)) {
                take_input();
                continue;
            }
            used = host_decode_key(pending, pending_length, 0, &code);
        }
        pending_length -= used;
        memmove(pending, pending + used, pending_length);
        if (code && presenter_takes_key(code)) {
            key_read = 1;
            return code;
        }
    }
}
