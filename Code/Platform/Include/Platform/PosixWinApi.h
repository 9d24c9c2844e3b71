// The subset of the Windows API that this project uses, for systems other than Windows. Names,
// values and contracts follow Windows; only what the plug-in and the host library need is here.
#pragma once

#include <cstddef>
#include <cstdint>

#define PLATFORM_STDCALL
#define PLATFORM_CDECL
#define PLATFORM_EXPORT __attribute__((visibility("default")))
#define PLATFORM_IMPORT __attribute__((visibility("default")))
#define PLATFORM_ENTRY_EXPORT __attribute__((visibility("default")))

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint16_t USHORT;
typedef int32_t HRESULT;
typedef char16_t WCHAR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef void* HANDLE;

#ifndef TRUE
#  define TRUE 1
#endif
#ifndef FALSE
#  define FALSE 0
#endif

// A module as the resource functions see it: the string table that the build generated from the
// module's resource script (Platform/ModuleResources.h).
struct PlatformModuleResources;
typedef const PlatformModuleResources* HINSTANCE;
typedef HINSTANCE HMODULE;

// Result codes.
#define S_OK ((HRESULT)0)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// Files.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define FILE_SHARE_READ 0x00000001UL
#define FILE_SHARE_WRITE 0x00000002UL
#define OPEN_EXISTING 3UL
#define FILE_ATTRIBUTE_NORMAL 0x00000080UL
#define FILE_BEGIN 0UL
#define FILE_CURRENT 1UL
#define FILE_END 2UL

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

// Opens an existing file for reading (the only form supported here: GENERIC_READ, OPEN_EXISTING);
// INVALID_HANDLE_VALUE when it cannot be opened or the arguments ask for anything else.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// Reads up to bytesToRead bytes; TRUE with *bytesRead < bytesToRead at the end of the file, FALSE on
// failure (an invalid handle among them). overlapped must be null.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
// Moves the file pointer; returns the low 32 bits of the new position, INVALID_SET_FILE_POINTER on failure.
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod);
// The low 32 bits of the file's size; the high part in *fileSizeHigh when given. INVALID_FILE_SIZE on failure.
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL CloseHandle(HANDLE object);
// The calling process's identifier (the POSIX process id). A child of fork has another one than its
// parent: what a process made of threads is told apart from what it inherited.
DWORD GetCurrentProcessId();

// VARIANT: the four types the host's parameters use.
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
typedef WCHAR* BSTR;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_UI2 = 18,
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    double dblVal;
    USHORT uiVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
  };
};
