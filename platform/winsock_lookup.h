// Winsock name-space lookups, as the Bluetooth name space answers them: an inquiry lists the
// devices in range, a lookup with a service class and a device's address asks that device for
// its SDP records. Included by winsock.h.
#pragma once

#include "base.h"

typedef GUID* LPGUID;

// Name spaces.
#define NS_ALL 0
#define NS_BTH 16

// Control flags of WSALookupServiceBeginW and WSALookupServiceNextW.
#define LUP_DEEP 0x0001
#define LUP_CONTAINERS 0x0002
#define LUP_NOCONTAINERS 0x0004
#define LUP_NEAREST 0x0008
#define LUP_RETURN_NAME 0x0010
#define LUP_RETURN_TYPE 0x0020
#define LUP_RETURN_VERSION 0x0040
#define LUP_RETURN_COMMENT 0x0080
#define LUP_RETURN_ADDR 0x0100
#define LUP_RETURN_BLOB 0x0200
#define LUP_RETURN_ALIASES 0x0400
#define LUP_RETURN_QUERY_STRING 0x0800
#define LUP_RETURN_ALL 0x0FF0
#define LUP_FLUSHCACHE 0x1000
#define LUP_FLUSHPREVIOUS 0x2000
#define LUP_RES_SERVICE 0x8000

// A socket address of any family: the family, then its own bytes.
typedef struct _SOCKADDR {
    unsigned short sa_family;
    char sa_data[14];
} SOCKADDR, *PSOCKADDR, *LPSOCKADDR;

typedef struct _SOCKET_ADDRESS {
    LPSOCKADDR lpSockaddr;
    INT iSockaddrLength;
} SOCKET_ADDRESS, *PSOCKET_ADDRESS, *LPSOCKET_ADDRESS;

typedef struct _CSADDR_INFO {
    SOCKET_ADDRESS LocalAddr;
    SOCKET_ADDRESS RemoteAddr;
    INT iSocketType;
    INT iProtocol;
} CSADDR_INFO, *PCSADDR_INFO, *LPCSADDR_INFO;

typedef struct _BLOB {
    ULONG cbSize;
    BYTE* pBlobData;
} BLOB, *LPBLOB;

typedef enum _WSAEcomparator { COMP_EQUAL = 0, COMP_NOTLESS } WSAECOMPARATOR;

typedef struct _WSAVersion {
    DWORD dwVersion;
    WSAECOMPARATOR ecHow;
} WSAVERSION, *LPWSAVERSION;

typedef struct _AFPROTOCOLS {
    INT iAddressFamily;
    INT iProtocol;
} AFPROTOCOLS, *LPAFPROTOCOLS;

// What a lookup asks for, and each result it gives. Holds pointers, so it has the host's size;
// dwSize is sizeof the record.
typedef struct _WSAQuerySetW {
    DWORD dwSize;
    LPWSTR lpszServiceInstanceName;
    LPGUID lpServiceClassId;
    LPWSAVERSION lpVersion;
    LPWSTR lpszComment;
    DWORD dwNameSpace;
    LPGUID lpNSProviderId;
    LPWSTR lpszContext;
    DWORD dwNumberOfProtocols;
    LPAFPROTOCOLS lpafpProtocols;
    LPWSTR lpszQueryString;
    DWORD dwNumberOfCsAddrs;
    LPCSADDR_INFO lpcsaBuffer;
    DWORD dwOutputFlags;
    LPBLOB lpBlob;
} WSAQUERYSETW, *PWSAQUERYSETW, *LPWSAQUERYSETW;

// The address of a Bluetooth device or service; packed, 30 bytes, as the platform lays it out.
typedef struct __attribute__((packed)) _SOCKADDR_BTH {
    unsigned short addressFamily;
    BT_ADDR btAddr;
    GUID serviceClassId;
    ULONG port;
} SOCKADDR_BTH, *PSOCKADDR_BTH;
static_assert(sizeof(SOCKADDR_BTH) == 30, "SOCKADDR_BTH is 30 bytes");
static_assert(offsetof(SOCKADDR_BTH, btAddr) == 2, "address at byte 2");
static_assert(offsetof(SOCKADDR_BTH, port) == 26, "port at byte 26");

// The SDP protocol ids that a service search names as its class.
#define L2CAP_PROTOCOL_UUID16 0x0100
#define RFCOMM_PROTOCOL_UUID16 0x0003

PLATFORM_API INT WSALookupServiceBeginW(LPWSAQUERYSETW restrictions, DWORD controlFlags,
                                        LPHANDLE lookup);
PLATFORM_API INT WSALookupServiceNextW(HANDLE lookup, DWORD controlFlags, LPDWORD bufferLength,
                                       LPWSAQUERYSETW results);
PLATFORM_API INT WSALookupServiceEnd(HANDLE lookup);
