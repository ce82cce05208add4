// Opens WinINet's cookie store once, so that a fresh Wine prefix holds it
// (INetCookies\index.dat) as a prefix or a Windows system that made any
// request before does. Otherwise the first request of the first test makes
// it, and a test that checks what changed on the drive sees it appear.
//   open_cookie_store.exe
// Asks for no network; exits 1 with a one-line message on failure.

#include <windows.h>
#include <wininet.h>

#include <cstdio>

int wmain() {
  // Any address: asking for its cookies loads the store, which makes it.
  wchar_t cookies[512];
  DWORD size = ARRAYSIZE(cookies);
  if (!InternetGetCookieW(L"http://127.0.0.1/", nullptr, cookies, &size) &&
      GetLastError() != ERROR_NO_MORE_ITEMS) {
    fwprintf(stderr, L"open_cookie_store: InternetGetCookie failed (error %lu)\n",
             GetLastError());
    return 1;
  }
  return 0;
}
