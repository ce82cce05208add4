// Plays the shell's part for the end-to-end tests of the taskbar button:
//   taskbar_button_created.exe CLASS TITLE
// sends the registered message "TaskbarButtonCreated" to the one visible
// top-level window of class CLASS titled TITLE, as the shell does once it
// has made that window's button. Wine under Xvfb has no taskbar and never
// sends it, so without this the installer would never touch its button.
// Sent, not posted: when this program ends, the window has handled it.
// Prints the window's handle (decimal, as the taskbar recorder writes it)
// and exits 0; exits kUsage, kNoWindow, kManyWindows or kNotHandled.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kUsage = 120;
constexpr int kNoWindow = 121;
constexpr int kManyWindows = 122;
constexpr int kNotHandled = 123;
// A window that does not answer within this is hung; the test says so.
constexpr UINT kSendTimeoutMs = 30 * 1000;

struct Search {
  const wchar_t* class_name;
  const wchar_t* title;
  std::vector<HWND> found;
};

BOOL CALLBACK Consider(HWND hwnd, LPARAM param) {
  Search* search = reinterpret_cast<Search*>(param);
  wchar_t class_name[256] = {};
  wchar_t title[256] = {};
  GetClassNameW(hwnd, class_name, ARRAYSIZE(class_name));
  GetWindowTextW(hwnd, title, ARRAYSIZE(title));
  if (IsWindowVisible(hwnd) && lstrcmpW(class_name, search->class_name) == 0 &&
      lstrcmpW(title, search->title) == 0)
    search->found.push_back(hwnd);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fwprintf(stderr, L"usage: taskbar_button_created CLASS TITLE\n");
    return kUsage;
  }
  Search search = {argv[1], argv[2], {}};
  EnumWindows(&Consider, reinterpret_cast<LPARAM>(&search));
  if (search.found.empty()) {
    fwprintf(stderr, L"taskbar_button_created: no visible %ls window titled %ls\n", argv[1],
             argv[2]);
    return kNoWindow;
  }
  if (search.found.size() > 1) {
    fwprintf(stderr, L"taskbar_button_created: %u visible %ls windows titled %ls\n",
             static_cast<unsigned>(search.found.size()), argv[1], argv[2]);
    return kManyWindows;
  }
  HWND window = search.found.front();
  UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  DWORD_PTR answer = 0;
  if (!message || !SendMessageTimeoutW(window, message, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                                       &answer)) {
    fwprintf(stderr, L"taskbar_button_created: the window did not handle the message: error %lu\n",
             GetLastError());
    return kNotHandled;
  }
  wprintf(L"%ls\n", std::to_wstring(reinterpret_cast<uintptr_t>(window)).c_str());
  return 0;
}
