/*
 * Maps the reported version record to a numeric code and a platform name, caching the code for the
 * process; reads the first NetBIOS adapter's address; keeps the system language and its Chinese
 * flag in two globals written together by SetSystemLanguage; and queries free disk space.
 */
#include "sys/sys_info.h"

#include <nb30.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kCodeNotComputed = -1;
constexpr int kCodeUnknown = -1000;
constexpr LANGID kLangChineseSimplified = 2052;

// Read and written only through the accessors below; set once at start-up.
LANGID g_system_language = 0;
bool g_chinese_system = false;

bool ServicePackIs(const OSVERSIONINFOW& info, const wchar_t* name) {
  wchar_t text[128] = {};
  // At most 127 characters into a zeroed 128-character buffer, so the compare always sees a
  // terminated string.
  wcsncpy(text, info.szCSDVersion, 127);
  return lstrcmpiW(text, name) == 0;
}

}  // namespace

int OsVersionCodeFrom(const OSVERSIONINFOW* info) {
  // Only the NT platform is coded; a null record, from a failed query, is unknown.
  if (!info || info->dwPlatformId != VER_PLATFORM_WIN32_NT) return kCodeUnknown;
  DWORD major = info->dwMajorVersion, minor = info->dwMinorVersion;
  if (major == 5) {
    if (minor == 0) return 1;
    if (minor == 1) {
      if (ServicePackIs(*info, L"Service Pack 1")) return 3;
      if (ServicePackIs(*info, L"Service Pack 2")) return 4;
      if (ServicePackIs(*info, L"Service Pack 3")) return 5;
      // An XP record whose service pack text matches none of the three, or is empty, gets 2.
      return 2;
    }
    if (minor == 2) return 6;
    return kCodeUnknown;
  }
  if (major == 6) {
    switch (minor) {
      case 0:
        // Vista with SP1 or SP2 is 8, without either is 7.
        return ServicePackIs(*info, L"Service Pack 1") ||
                       ServicePackIs(*info, L"Service Pack 2")
                   ? 8
                   : 7;
      case 1: return 9;
      case 2: return 10;
      case 3: return 11;
      default: return kCodeUnknown;
    }
  }
  if (major == 10) return 12;
  // Any other NT major, such as 4 or 11, gives 1000, while an unlisted minor under major 5 or 6
  // gives -1000.
  return 1000;
}

std::string OsNameFor(int code) {
  switch (code) {
    case 1: return "Windows2000";
    case 2: case 3: case 4: case 5: return "WindowsXP";
    case 6: return "WindowsServer2003";
    case 7: case 8: return "WindowsVista";
    case 9: return "Windows7";
    case 10: return "Windows8";
    case 11: return "Windows8.1";
    case 12: return "Windows11";
    default: return "unknown";
  }
}

int GetOsVersionCode() {
  static std::atomic<int> cached{kCodeNotComputed};
  // kCodeNotComputed is never a result, so it marks the empty cache; two threads calling at first
  // use may both query, and the later store overwrites the earlier.
  int code = cached.load();
  if (code != kCodeNotComputed) return code;
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  // No manifest: newer systems report 6.2 here, which is what we want.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  BOOL ok = GetVersionExW(&info);
#pragma GCC diagnostic pop
  code = OsVersionCodeFrom(ok ? &info : nullptr);
  cached.store(code);
  return code;
}

std::string GetOsName() { return OsNameFor(GetOsVersionCode()); }

std::string GetMacAddress() {
  NCB ncb = {};
  LANA_ENUM lanas = {};
  ncb.ncb_command = NCBENUM;
  ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
  ncb.ncb_length = sizeof(lanas);
  // Asks for the list of adapter numbers; only the first one listed is used.
  if (Netbios(&ncb) != NRC_GOODRET || lanas.length == 0) return std::string();
  UCHAR lana = lanas.lana[0];

  memset(&ncb, 0, sizeof(ncb));
  ncb.ncb_command = NCBRESET;
  ncb.ncb_lana_num = lana;
  // A reset is issued on that adapter before the status query; its own result is not checked.
  Netbios(&ncb);

  struct {
    ADAPTER_STATUS status;
    NAME_BUFFER names[30];
  } adapter = {};
  memset(&ncb, 0, sizeof(ncb));
  ncb.ncb_command = NCBASTAT;
  ncb.ncb_lana_num = lana;
  // "*" padded with spaces to NCBNAMSZ asks for the local adapter's own status.
  memcpy(ncb.ncb_callname, "*               ", NCBNAMSZ);
  ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&adapter);
  ncb.ncb_length = sizeof(adapter);
  if (Netbios(&ncb) != NRC_GOODRET) return std::string();

  const UCHAR* a = adapter.status.adapter_address;
  // Six bytes as two hex digits each make 12 characters, plus the terminator.
  char text[13];
  snprintf(text, sizeof(text), "%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3],
           a[4], a[5]);
  return text;
}

void LoadSystemLanguage() { SetSystemLanguage(GetSystemDefaultLangID()); }

void SetSystemLanguage(LANGID lang_id) {
  g_system_language = lang_id;
  g_chinese_system = IsChineseLanguage(lang_id);
}

LANGID SystemLanguage() { return g_system_language; }

bool IsChineseSystem() { return g_chinese_system; }

bool IsChineseLanguage(LANGID lang_id) { return lang_id == kLangChineseSimplified; }

bool GetFreeDiskBytes(const std::wstring& root, uint64_t* free_bytes) {
  ULARGE_INTEGER available;
  // An empty root fails before the query.
  if (root.empty() || !GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr))
    return false;
  *free_bytes = available.QuadPart;
  return true;
}
