// Winsock 2 with the Bluetooth address family.
//
// socket, setsockopt and closesocket have C++ linkage here, so that they never clash with the
// host C library's functions of the same names; no source includes this header together with
// the host's socket headers.
#pragma once

#include "base.h"

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

#define MAKEWORD(low, high) ((WORD)(((BYTE)(low)) | (((WORD)((BYTE)(high))) << 8)))

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
} WSADATA, *LPWSADATA;

// Winsock error codes.
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAENOTSOCK 10038
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEAFNOSUPPORT 10047
#define WSAENETDOWN 10050
#define WSAETIMEDOUT 10060
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAENOMORE 10102
#define WSAECANCELLED 10103
#define WSASERVICE_NOT_FOUND 10108
#define WSA_E_NO_MORE 10110
#define WSA_E_CANCELLED 10111
#define WSA_INVALID_HANDLE ERROR_INVALID_HANDLE
#define WSA_INVALID_PARAMETER ERROR_INVALID_PARAMETER
#define WSA_NOT_ENOUGH_MEMORY ERROR_NOT_ENOUGH_MEMORY

#define SOCK_STREAM 1
#define AF_BT 32
#define BTHPROTO_RFCOMM 0x0003
#define SOL_RFCOMM BTHPROTO_RFCOMM
#define SO_BTH_SET_PIN 0x03

// Hands the stack the PIN for one remote device.
typedef struct _BTH_SOCKOPT_SECURITY {
    int iLength;
    BT_ADDR btAddr;
    unsigned char caData[16];
} BTH_SOCKOPT_SECURITY, *PBTH_SOCKOPT_SECURITY;
static_assert(sizeof(BTH_SOCKOPT_SECURITY) == 32, "BTH_SOCKOPT_SECURITY is 32 bytes");
static_assert(offsetof(BTH_SOCKOPT_SECURITY, btAddr) == 8, "address at byte 8");
static_assert(offsetof(BTH_SOCKOPT_SECURITY, caData) == 16, "PIN at byte 16");

#include "winsock_lookup.h"

PLATFORM_API int WSAStartup(WORD versionRequested, LPWSADATA data);
PLATFORM_API int WSACleanup(void);
PLATFORM_API int WSAGetLastError(void);
PLATFORM_API void WSASetLastError(int error);

PLATFORM_CXX_API SOCKET socket(int family, int type, int protocol);
PLATFORM_CXX_API int setsockopt(SOCKET socket, int level, int option, const char* value, int valueBytes);
PLATFORM_CXX_API int closesocket(SOCKET socket);
