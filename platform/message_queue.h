// Point-to-point message queues.
#pragma once

#include "base.h"

// Declares message queues whose handles each work in one direction: bReadAccess picks reading or
// writing when CreateMsgQueue opens the handle, which the read, write and close calls then take.
typedef struct MSGQUEUEOPTIONS_OS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMaxMessages;  // 0: no limit
    DWORD cbMaxMessage;
    BOOL bReadAccess;
} MSGQUEUEOPTIONS, *LPMSGQUEUEOPTIONS, *PMSGQUEUEOPTIONS;
// Five 4-byte fields without padding, 5 * 4 = 20; a changed field width stops the build here.
static_assert(sizeof(MSGQUEUEOPTIONS) == 20, "MSGQUEUEOPTIONS is 20 bytes");

#define MSGQUEUE_NOPRECOMMIT 0x00000001u
#define MSGQUEUE_ALLOW_BROKEN 0x00000002u

#define MSGQUEUE_MSGALERT 0x00000001u

PLATFORM_API HANDLE CreateMsgQueue(LPCWSTR name, LPMSGQUEUEOPTIONS options);
PLATFORM_API BOOL ReadMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferBytes,
                               LPDWORD bytesRead, DWORD timeoutMilliseconds, DWORD* flags);
PLATFORM_API BOOL WriteMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferBytes,
                                DWORD timeoutMilliseconds, DWORD flags);
PLATFORM_API BOOL CloseMsgQueue(HANDLE queue);
