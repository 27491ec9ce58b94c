// The tick checksum file ("oxil -checksums FILE"): one line for every Game
// tick that starts, "<tick> <state checksum>" and, while the sync trace is
// on, " <hash of the finished trace block>" (hexadecimal words in upper
// case), so that two runs of one game compare with a plain diff: the first
// differing line is the first tick whose start differs.
//
// The application opens it (emptied) before any game; every game of the
// process appends to it; the gateway writes the lines. Threading: main
// thread.
#pragma once

#include "core/string.h"

namespace Yx {

struct TickCheck;

// path: a file system path. False (logged) when it cannot be made; any
// file open before is closed first.
bool OpenTickChecksumLog(const String& path);
void CloseTickChecksumLog();
bool IsTickChecksumLogOpen();
void AppendTickChecksum(const TickCheck& check);

}  // namespace Yx
