/*
 * Checks the exact text of a desync log's file name and header, built from a DesyncLogInfo and a
 * fixed time.
 */
#include "sim/lockstep/desync_log.h"

#include <gtest/gtest.h>

#include <string>

namespace Yx {
namespace {

TEST(DesyncLog, NamesCarryTheSessionPlayerAndTime) {
    DesyncLogInfo info;
    info.localPlayer = 1;
    info.sessionGuid = 42;
    const DateTime time{2011, 3, 15, 20, 45, 1};
    // The fields are the GUID 42, build version 1_10, player 1, the date as month, day and year,
    // and the time as 204501. Single digits are padded, so March gives 03 and second 1 gives 01.
    EXPECT_EQ(std::string(DesyncLogName(info, time, false).CStr()), "DesyncLogs\\Desync_42_1_10_1_03152011_204501.log");
    EXPECT_EQ(std::string(DesyncLogName(info, time, true).CStr()),
              "DesyncLogs\\Desync_42_1_10_1_03152011_204501_Process.log");
    // A GUID beyond 32 bits prints whole, and the fields after it stay in
    // place.
    info.sessionGuid = 0xFEDCBA9876543210ull;
    EXPECT_EQ(std::string(DesyncLogName(info, time, false).CStr()),
              "DesyncLogs\\Desync_18364758544493064720_1_10_1_03152011_204501.log");
}

TEST(DesyncLog, HeaderHasFiveLines) {
    DesyncLogInfo info;
    info.localPlayer = 2;
    // One more than 32 bits can hold plus one: cut to 32 bits it would print as 1 instead of
    // 4294967297.
    info.sessionGuid = 0x100000001ull;
    info.syncId = 7;
    info.dataVersion = 815;
    info.dataInfo = String("nightly");
    EXPECT_EQ(std::string(DesyncLogHeader(info).CStr()),
              "Player index: 2\nSession GUID: 4294967297\nSession Sync ID: 7\nBuild version: 1.10\n"
              "Data version: 815 (nightly)\n");
}

// The fingerprint's lines join into one line after the build version.
TEST(DesyncLog, HeaderCarriesTheBuildFingerprintAsOneLine) {
    DesyncLogInfo info;
    info.dataVersion = 3;
    info.dataInfo = String("x");
    // The line break between the two entries becomes "; " and the one at the end is dropped.
    info.buildFingerprint = String("library: 3.24 [0x1]\nprecision: single [0x2]\n");
    EXPECT_EQ(std::string(DesyncLogHeader(info).CStr()),
              "Player index: 0\nSession GUID: 0\nSession Sync ID: 0\nBuild version: 1.10\n"
              "Build fingerprint: library: 3.24 [0x1]; precision: single [0x2]\nData version: 3 (x)\n");
}

}  // namespace
}  // namespace Yx
