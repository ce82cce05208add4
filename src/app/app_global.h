// What is fixed for the whole process: the system language, the machine's
// facts the package request names, this program's description, and the
// default install root. What belongs to one installation is the flow's.
//
// Thread affinity: CGlobal has no lock. Start-up fills it on ui_thread
// before the window exists; after that it is only read.

#ifndef APP_GLOBAL_H_
#define APP_GLOBAL_H_

#include "app/app_layer.h"

#include <windows.h>

#include <string>

// The utility window's identity; a second instance finds the first by it.
constexpr wchar_t kUtilityWindowClass[] = L"AppInstallerWindow";
constexpr wchar_t kUtilityWindowTitle[] = L"65E6B66785CEC64B329";
constexpr LONG_PTR kInstanceMarker = 0x746A04DE;
// Private messages of the utility window.
constexpr UINT kMsgDestroyWindow = 0x1120C;  // LPARAM: a window to destroy
constexpr UINT kMsgShowExisting = 0x1120D;   // restore and redraw the main window

class CGlobal {
 public:
  // Reads the MAC address, the OS name and this program's FileDescription.
  CGlobal();
  virtual ~CGlobal() = default;
  CGlobal(const CGlobal&) = delete;
  CGlobal& operator=(const CGlobal&) = delete;

  LANGID lang_id = 0;
  bool is_chinese = false;      // lang_id is 0x0804
  std::string mac_address;      // 12 upper-case hex digits, or empty
  std::string os_name;          // the request's platform value
  std::string file_description; // of this program's version resource
  std::wstring install_root;    // the location offered before the user chooses
  // Started as "uninstall.exe /repair": every file of the game is read.
  bool repair = false;
};

CGlobal& Global();

// Set at entry.
UINT TaskbarButtonCreatedMessage();
void SetTaskbarButtonCreatedMessage(UINT message);

#endif  // APP_GLOBAL_H_
