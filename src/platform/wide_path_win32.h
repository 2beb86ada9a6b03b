// SPDX-License-Identifier: MIT
// Inside the Windows platform files: paths for the wide file functions,
// read in the code page that the file functions use, wide text put back
// in that code page, and the identity and stamp of an open file.
#ifndef KSSPACK_PLATFORM_WIDE_PATH_WIN32_H_
#define KSSPACK_PLATFORM_WIDE_PATH_WIN32_H_

#include <string>

#include "platform/file_identity.h"
#include "platform/input.h"

namespace platform {

// The code page in which the file functions read the bytes of a path:
// the ANSI one, or the OEM one after SetFileApisToOEM.
unsigned FileCodePage();

// A path for the wide file functions, converted from FileCodePage() as
// the byte functions would. Those stop at MAX_PATH; a longer path is made
// full and given the \\?\ prefix, which lifts that limit. Empty when the
// bytes cannot be converted.
std::wstring WidePath(const std::string& path);

// `wide` as it is when shorter than MAX_PATH, else made full with the
// \\?\ prefix.
std::wstring ExtendedLengthPath(const std::wstring& wide);

// `wide` in the code page `code_page`, without "best fit": a character (a
// surrogate pair is one) that has no exact form there, one that would not
// come back from it as itself, becomes '?', which no file name holds, so
// it can never turn into a quote, a separator or another name.
std::string NarrowPath(const std::wstring& wide, unsigned code_page);

// Opens the file at the wide path `wide` for reading as OpenInput does.
bool OpenWideInput(const std::wstring& wide, InputFile* file);

// The identity and time stamps of an open file; false when the system
// cannot tell them.
bool DescribeOpenFile(NativeHandle handle, FileIdentity* identity, FileStamp* stamp);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_WIDE_PATH_WIN32_H_
