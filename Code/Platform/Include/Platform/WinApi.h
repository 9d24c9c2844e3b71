// The Windows types and functions that the plug-in and the host library use. On Windows they are the
// real ones from the system headers; elsewhere PosixWinApi.h supplies the same names with the same
// contracts, as far as this project uses them. Nothing outside Code/Platform and the host library
// tests the platform.
#pragma once

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#  include <oaidl.h>
#  define PLATFORM_STDCALL __stdcall
#  define PLATFORM_CDECL __cdecl
#  define PLATFORM_EXPORT __declspec(dllexport)
#  define PLATFORM_IMPORT __declspec(dllimport)
// A module's plain-named entry points are exported by its .def file on Windows.
#  define PLATFORM_ENTRY_EXPORT
#else
#  include "Platform/PosixWinApi.h"
#endif

#include <cstdint>

// The calling conventions of the host interface: entry points are stdcall (the callee removes the
// arguments), the host's callbacks cdecl (the caller removes them). Both are the only convention on
// x86-64 Linux.
#define QOR_STDCALL PLATFORM_STDCALL
#define QOR_CDECL PLATFORM_CDECL

// A literal of the host's UTF-16 text type WCHAR on every target: QOR_TEXT("Sine").
#ifdef _WIN32
#  define QOR_TEXT_(quote) L##quote
#else
#  define QOR_TEXT_(quote) u##quote
#endif
#define QOR_TEXT(quote) QOR_TEXT_(quote)

static_assert(sizeof(WCHAR) == 2, "the host's text is UTF-16");
static_assert(sizeof(VARIANT_BOOL) == 2, "VARIANT_BOOL is 16-bit");
