// A stand-in for the shell's taskbar list, for the end-to-end tests of the
// taskbar button: an in-process COM server that the test group registers as
// CLSID_TaskbarList in the test prefix (Wine's own draws nothing a test can
// read). Its object answers ITaskbarList to ITaskbarList4 and does nothing
// but record: every call appends one UTF-8 line
//   "<method>[\thwnd=<window, decimal>][\t<argument>=<value>...]"
// to the file named by ORV_TASKBAR_LOG (nothing when it is unset), written
// with one WriteFile on a handle opened for that line, so a test reads each
// line while the installer still runs. Every call succeeds.
//
// Thread affinity: registered "Apartment", so each object is called on the
// thread that made it; the counts behind DllCanUnloadNow are atomic.

#include <windows.h>
#include <shobjidl.h>

#include <atomic>
#include <new>
#include <string>

#include "base/scoped_handle.h"

namespace {

// Objects and factory locks alive; the DLL may go when both are zero.
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

std::wstring LogPath() {
  wchar_t path[MAX_PATH * 4];
  DWORD length = GetEnvironmentVariableW(L"ORV_TASKBAR_LOG", path, ARRAYSIZE(path));
  return length > 0 && length < ARRAYSIZE(path) ? std::wstring(path, length) : std::wstring();
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                 nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                      nullptr, nullptr);
  return out;
}

std::wstring Number(unsigned long long value) { return std::to_wstring(value); }

std::wstring Window(HWND hwnd) { return Number(reinterpret_cast<uintptr_t>(hwnd)); }

// The name of a single progress state, as the test reads it; a mixture of
// flags as its number.
std::wstring StateName(TBPFLAG state) {
  switch (state) {
    case TBPF_NOPROGRESS: return L"NOPROGRESS";
    case TBPF_INDETERMINATE: return L"INDETERMINATE";
    case TBPF_NORMAL: return L"NORMAL";
    case TBPF_ERROR: return L"ERROR";
    case TBPF_PAUSED: return L"PAUSED";
  }
  return Number(static_cast<unsigned>(state));
}

// Appends "<method><fields>\n" to the log.
void RecordLine(const wchar_t* method, const std::wstring& fields) {
  std::wstring path = LogPath();
  if (path.empty()) return;
  std::string line = ToUtf8(method + fields + L"\n");
  // FILE_APPEND_DATA: one WriteFile is one whole line, whoever else appends.
  base::ScopedHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return;
  DWORD written = 0;
  WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void Record(const wchar_t* method, HWND hwnd, const std::wstring& arguments = std::wstring()) {
  RecordLine(method, L"\thwnd=" + Window(hwnd) + arguments);
}

class TaskbarRecorder : public ITaskbarList4 {
 public:
  TaskbarRecorder() { ++g_objects; }
  TaskbarRecorder(const TaskbarRecorder&) = delete;
  TaskbarRecorder& operator=(const TaskbarRecorder&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ITaskbarList || iid == IID_ITaskbarList2 ||
        iid == IID_ITaskbarList3 || iid == IID_ITaskbarList4) {
      *out = static_cast<ITaskbarList4*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // ITaskbarList
  HRESULT STDMETHODCALLTYPE HrInit() override {
    RecordLine(L"HrInit", std::wstring());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddTab(HWND hwnd) override {
    Record(L"AddTab", hwnd);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DeleteTab(HWND hwnd) override {
    Record(L"DeleteTab", hwnd);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ActivateTab(HWND hwnd) override {
    Record(L"ActivateTab", hwnd);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND hwnd) override {
    Record(L"SetActiveAlt", hwnd);
    return S_OK;
  }

  // ITaskbarList2
  HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND hwnd, WINBOOL fullscreen) override {
    Record(L"MarkFullscreenWindow", hwnd, L"\tfullscreen=" + Number(fullscreen ? 1 : 0));
    return S_OK;
  }

  // ITaskbarList3
  HRESULT STDMETHODCALLTYPE SetProgressValue(HWND hwnd, ULONGLONG completed,
                                             ULONGLONG total) override {
    Record(L"SetProgressValue", hwnd,
           L"\tcompleted=" + Number(completed) + L"\ttotal=" + Number(total));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetProgressState(HWND hwnd, TBPFLAG state) override {
    Record(L"SetProgressState", hwnd, L"\tstate=" + StateName(state));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RegisterTab(HWND tab, HWND mdi) override {
    Record(L"RegisterTab", tab, L"\tmdi=" + Window(mdi));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnregisterTab(HWND tab) override {
    Record(L"UnregisterTab", tab);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTabOrder(HWND tab, HWND insert_before) override {
    Record(L"SetTabOrder", tab, L"\tbefore=" + Window(insert_before));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTabActive(HWND tab, HWND mdi, DWORD reserved) override {
    Record(L"SetTabActive", tab, L"\tmdi=" + Window(mdi) + L"\treserved=" + Number(reserved));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND hwnd, UINT count, LPTHUMBBUTTON) override {
    Record(L"ThumbBarAddButtons", hwnd, L"\tbuttons=" + Number(count));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND hwnd, UINT count,
                                                  LPTHUMBBUTTON) override {
    Record(L"ThumbBarUpdateButtons", hwnd, L"\tbuttons=" + Number(count));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND hwnd, HIMAGELIST) override {
    Record(L"ThumbBarSetImageList", hwnd);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND hwnd, HICON icon,
                                           LPCWSTR description) override {
    Record(L"SetOverlayIcon", hwnd,
           L"\ticon=" + Number(icon ? 1 : 0) + L"\tdescription=" +
               (description ? description : L""));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND hwnd, LPCWSTR tip) override {
    Record(L"SetThumbnailTooltip", hwnd, L"\ttip=" + std::wstring(tip ? tip : L""));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND hwnd, RECT* clip) override {
    Record(L"SetThumbnailClip", hwnd, L"\tclip=" + Number(clip ? 1 : 0));
    return S_OK;
  }

  // ITaskbarList4
  HRESULT STDMETHODCALLTYPE SetTabProperties(HWND tab, STPFLAG flags) override {
    Record(L"SetTabProperties", tab, L"\tflags=" + Number(static_cast<unsigned>(flags)));
    return S_OK;
  }

 private:
  // Only Release deletes.
  virtual ~TaskbarRecorder() { --g_objects; }

  std::atomic<ULONG> references_{1};
};

// The one factory; it lives as long as the DLL and counts no object.
class RecorderFactory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    TaskbarRecorder* recorder = new (std::nothrow) TaskbarRecorder();
    if (!recorder) return E_OUTOFMEMORY;
    HRESULT result = recorder->QueryInterface(iid, out);
    recorder->Release();  // the caller's reference, if any, keeps it
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      ++g_locks;
    else
      --g_locks;
    return S_OK;
  }
};

RecorderFactory g_factory;

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != CLSID_TaskbarList) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}
