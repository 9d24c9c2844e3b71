// Decoding of the base64 text of a data-string channel (RFC 4648 alphabet: A-Z, a-z, 0-9, "+", "/";
// "=" fills).
//
// The decoding follows the host's original rule rather than a strict decoder's:
// - Line breaks (13, 10) are skipped only where a group of four characters would begin; anywhere
//   else they count as a character of their group. Line breaks at the end of the text are dropped
//   before decoding, so they never count.
// - Every character outside the alphabet ("=" included, a character above 127 included) decodes as
//   the value 0; none is refused.
// - In each group the first byte is always written, the second unless the third character is "=",
//   the third unless the fourth character is "=" (decided by the fourth alone, also when the third
//   was "=").
// - A last group of fewer than four characters is decoded as if padded with "=".
// - Decoding stops when the output buffer is full; the rest of the text is dropped.
#pragma once

#include <cstdint>

#include "Platform/WinApi.h"

// text: *length UTF-16 characters (no terminator needed; nothing at or past text[*length] is read).
// out: capacity bytes, of which the first *length are written on return.
// On return *length is the number of bytes written, at most capacity. Returns 0, or E_INVALIDARG
// (nothing written, *length unchanged) for a null length, a null text with characters, or a null out
// with a capacity.
HRESULT DecodeBase64(const WCHAR* text, uint8_t* out, uint32_t capacity, uint32_t* length);
