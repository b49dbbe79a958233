// The messages that the program's other threads send its main window, and the records they
// carry. Each is sent (never posted) with wParam pointing to its record and lParam 0; the record
// lives only while the send lasts, so the window copies what it keeps.
#pragma once
#include <cstdint>

// An update run failed: wParam points to three 32-bit integers, the failure's code first.
inline constexpr uint32_t MSG_UPDATE_ERROR = 1054;
// An error text for the user: wParam points to a CErrorMessageRecord.
inline constexpr uint32_t MSG_ERROR_MESSAGE = 1055;
// A balloon text with the web address that goes with it: wParam points to a CBalloonMessageRecord.
inline constexpr uint32_t MSG_BALLOON_MESSAGE = 1056;

struct CErrorMessageRecord {
    int32_t nReserved = 0;
    const char* pszText = nullptr;
};

struct CBalloonMessageRecord {
    int32_t nReserved = 0;
    const char* pszText = nullptr;
    const char* pszAddress = nullptr;  // the web address that goes with the message
};
