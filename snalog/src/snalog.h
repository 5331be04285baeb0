// snalog: the gateway access library's own trace log.
//
// Switched on only from the process environment (SNALOG_MASK, SNALOG_FILE, SNALOG_SIZE,
// SNALOG_BINFILE, SNALOG_BUFLEN), read when the first enabled component registers. Each
// component n (0..29) owns mask bits n..n+3; a record is written only under a set bit.
// Password and key values never reach either file in clear.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define SNALOG_S_NORMAL 0x0203EA41u
#define SNALOG_S_BAD_COMPONENT 0x0203EA4Au
#define SNALOG_S_OPEN_FAILED 0x0203EA52u
#define SNALOG_S_WRITE_FAILED 0x0203EA5Au
#define SNALOG_S_NOT_ENABLED 0x0203EA6Au
#define SNALOG_S_NO_MEMORY 0x0203EA72u
#define SNALOG_S_BAD_GAP_MESSAGE 0x0203EA7Au

#define SNALOG_MAX_COMPONENT 29

// Header of a binary trace record (8 bytes on file, little-endian).
struct gap_msg_desc {
  uint16_t len;
  uint16_t type;  // message type in the low byte
  uint16_t dir;   // 0 sent, 1 received
  uint16_t res;
};

uint32_t snalog_init(uint32_t component, uint16_t bits, const char* text);
uint32_t snalog_term(uint32_t component);
// Formatter conversions: %S (int length, const void* bytes), %s (const char*), %d and %l
// (uint32, signed decimal), %x and %X (uint32, 0x-prefixed hex), %i %h %c (int), %p (pointer),
// %f (double), %<digits>x / %<digits>X (uint32, 0x-prefixed, width), %% and others: the character.
uint32_t snalog_text(uint32_t component, int16_t stamp, const char* text, const char* format, ...);
uint32_t snalog_vtext(uint32_t component, int16_t stamp, const char* text, const char* format, va_list ap);
uint32_t snalog_status(uint32_t component, uint32_t status, const void* msgvec, const uint32_t* iosb);
// mode bit 0: hexadecimal pairs (else decimal); bit 2: EBCDIC text column; 0 means 5.
uint32_t snalog_buf(uint32_t component, uint16_t indent, const void* buffer, uint16_t length, uint16_t mode);
uint32_t snalog_gapmsg(uint32_t component, const void* message, const gap_msg_desc* desc, uint32_t version,
                       uint16_t mode);
// The masked form of a GAP message: the values of password and key fields of types 1, 2, 11,
// 12, 13 and 15 replaced by asterisks; where the field walk stops early, the copy ends there.
// Writes at most len bytes to out and returns the copy's length.
size_t snalog_mask_gapmsg(const uint8_t* message, size_t len, uint8_t* out);
// A dump of a whole GAP message in its masked form.
uint32_t snalog_buf_masked(uint32_t component, uint16_t indent, const void* message, uint16_t length,
                           uint16_t mode);
// Data of the caller's that no record may show as it stands (what the operator typed into
// non-display fields of a 3270 reply): while set, every GAP message record, masked dump and
// binary trace record that holds the `len` bytes of `data` shows the bytes of `shown` there
// instead (the same length, so the messages keep their layout). len 0 ends it.
void snalog_show_data_as(const void* data, const void* shown, size_t len);
void snalog_mutex_lock();
void snalog_mutex_unlock();
void snalog__glob_init();

// True when the component is registered and any of its bits is set (or the one bit asked).
bool snalog_enabled(uint32_t component);
bool snalog_bit(uint32_t bit);
uint32_t snalog_mask();

// Tests: where the environment is read from ("NAME=value\0...\0\0"); null = the DOS environment.
void snalog_set_environment(const char* block);
