// window_probe: looks at the windows and settings of a program under test
// from inside the same Wine session, through the Win32 API, and prints what
// it finds as one JSON object on standard output (UTF-8). The test driver
// finds, types into and dismisses the windows with xdotool, as a user would;
// this tool reads what X cannot show: the texts, the client area, the
// controls and the focus.
//
//   window_probe window CAPTION    a top-level window: frame, client area,
//                                  controls, focus (waits up to 20 s for it)
//   window_probe wallpaper         the wallpaper recorded in the profile
//   window_probe version FILE      a program's version record and icon count
//   window_probe manifest FILE     the manifest a program carries
//   window_probe shortcut FILE     where a shortcut (.lnk) leads
//   window_probe run COMMANDLINE   starts a program with exactly this command
//                                  line (Wine would quote an argument with
//                                  blanks) and waits for its exit status
//
// The probe is aware of each monitor's DPI itself, so that the system hands
// it every window's true pixels, unscaled.

#include <windows.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring Wide(const char* text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), size);
  out.resize(out.size() - 1);
  return out;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Asked of the window itself: GetWindowText would give another process's
// controls only the text they were created with.
std::string WindowText(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, 5000, &copied);
  text.resize(copied);
  return Utf8(text);
}

std::string ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return Utf8(name);
}

std::string Rect(const RECT& rect) {
  char text[96];
  std::snprintf(text, sizeof text, "[%ld, %ld, %ld, %ld]", rect.left, rect.top,
                rect.right - rect.left, rect.bottom - rect.top);
  return text;
}

std::string Bool(bool value) { return value ? "true" : "false"; }

void Print(const std::string& json) {
  DWORD written = 0;
  const std::string line = json + "\n";
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
}

std::string Control(HWND child, HWND parent, HWND focus) {
  RECT rect;
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  const LONG style = GetWindowLongW(child, GWL_STYLE);
  const UINT code = static_cast<UINT>(SendMessageW(child, WM_GETDLGCODE, 0, 0));
  return "{\"class\": " + Quoted(ClassOf(child)) + ", \"text\": " + Quoted(WindowText(child)) +
         ", \"id\": " + std::to_string(GetDlgCtrlID(child)) + ", \"rect\": " + Rect(rect) +
         ", \"tabstop\": " + Bool(style & WS_TABSTOP) + ", \"default\": " +
         Bool(code & DLGC_DEFPUSHBUTTON) + ", \"focused\": " + Bool(child == focus) + "}";
}

// Where another process loaded a module from, "" if it has none of that
// name. (The side-by-side assembly a program asked for shows in the path;
// Wine's common controls report the same file version in every assembly.)
std::string LoadedFrom(DWORD process, const wchar_t* module) {
  const HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process);
  if (handle == nullptr) return {};
  HMODULE modules[512];
  DWORD bytes = 0;
  std::string found;
  if (EnumProcessModules(handle, modules, sizeof modules, &bytes)) {
    for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < 512; ++i) {
      wchar_t name[MAX_PATH] = {}, path[MAX_PATH] = {};
      GetModuleBaseNameW(handle, modules[i], name, MAX_PATH);
      if (lstrcmpiW(name, module) != 0) continue;
      GetModuleFileNameExW(handle, modules[i], path, MAX_PATH);
      found = Utf8(path);
    }
  }
  CloseHandle(handle);
  return found;
}

// The caption bar: the width its text needs in the caption font at `dpi`,
// and the room between the icon and the close box where the system draws it.
std::string Title(HWND window, UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
  const HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, font);
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  SIZE extent{};
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &extent);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  TITLEBARINFO bar{};
  bar.cbSize = sizeof bar;
  GetTitleBarInfo(window, &bar);
  const int button = GetSystemMetricsForDpi(SM_CXSIZE, dpi);
  const int room = (bar.rcTitleBar.right - bar.rcTitleBar.left) - 2 * (button + 1);
  return "{\"text_width\": " + std::to_string(extent.cx) + ", \"room\": " + std::to_string(room) +
         ", \"height\": " + std::to_string(bar.rcTitleBar.bottom - bar.rcTitleBar.top) + "}";
}

int Window(const char* caption) {
  const std::wstring wanted = Wide(caption);
  HWND window = nullptr;
  for (int tries = 0; tries < 200 && window == nullptr; ++tries) {
    window = FindWindowW(nullptr, wanted.c_str());
    if (window == nullptr) Sleep(100);
  }
  if (window == nullptr) {
    Print("{\"found\": false}");
    return 1;
  }
  RECT frame, client;
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread);

  const UINT dpi = GetDpiForWindow(window);
  const DPI_AWARENESS awareness =
      GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(window));
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);

  std::string controls;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (!controls.empty()) controls += ", ";
    controls += Control(child, window, thread.hwndFocus);
  }
  Print("{\"found\": true, \"class\": " + Quoted(ClassOf(window)) +
        ", \"frame\": " + Rect(frame) + ", \"client\": " + Rect(client) +
        ", \"screen\": [" + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + ", " +
        std::to_string(GetSystemMetrics(SM_CYSCREEN)) + "]" +
        ", \"visible\": " + Bool(style & WS_VISIBLE) + ", \"caption\": " + Bool((style & WS_CAPTION) == WS_CAPTION) +
        ", \"sysmenu\": " + Bool(style & WS_SYSMENU) + ", \"minimizebox\": " + Bool(style & WS_MINIMIZEBOX) +
        ", \"maximizebox\": " + Bool(style & WS_MAXIMIZEBOX) + ", \"sizable\": " + Bool(style & WS_THICKFRAME) +
        ", \"active\": " + Bool(thread.hwndActive == window) + ", \"dpi\": " + std::to_string(dpi) +
        ", \"awareness\": " + std::to_string(static_cast<int>(awareness)) +
        ", \"comctl32\": " + Quoted(LoadedFrom(process, L"comctl32.dll")) +
        ", \"title\": " + Title(window, dpi) + ", \"controls\": [" + controls + "]}");
  return 0;
}

// The version record and the icons of a program file.
int Version(const char* file) {
  const std::wstring path = Wide(file);
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  std::vector<char> record(size);
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, record.data())) {
    Print("{\"version\": null}");
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length);
  auto numbers = [](DWORD high, DWORD low) {
    return "[" + std::to_string(HIWORD(high)) + ", " + std::to_string(LOWORD(high)) + ", " +
           std::to_string(HIWORD(low)) + ", " + std::to_string(LOWORD(low)) + "]";
  };
  std::string json = "{\"file_version_numbers\": " + numbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS) +
                     ", \"product_version_numbers\": " +
                     numbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  for (const wchar_t* name : {L"FileVersion", L"ProductVersion", L"FileDescription", L"ProductName"}) {
    wchar_t* value = nullptr;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    const bool found = VerQueryValueW(record.data(), key.c_str(), reinterpret_cast<void**>(&value), &length);
    json += ", " + Quoted(Utf8(name)) + ": " + (found ? Quoted(Utf8(value)) : std::string("null"));
  }
  const UINT icons = ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0);
  Print(json + ", \"icons\": " + std::to_string(icons) + "}");
  return 0;
}

// The manifest resource (1) of a program file, as text.
int Manifest(const char* file) {
  const HMODULE module = LoadLibraryExW(Wide(file).c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  const HRSRC resource = module != nullptr ? FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) : nullptr;
  if (resource == nullptr) {
    Print("{\"manifest\": null}");
    return 1;
  }
  const auto* data = static_cast<const char*>(LockResource(LoadResource(module, resource)));
  Print("{\"manifest\": " + Quoted(std::string(data, SizeofResource(module, resource))) + "}");
  return 0;
}

// A shortcut's target, arguments, working folder and description.
int Shortcut(const char* file) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* link = nullptr;
  IPersistFile* persist = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))) ||
      FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) ||
      FAILED(persist->Load(Wide(file).c_str(), STGM_READ))) {
    Print("{\"target\": null}");
    return 1;
  }
  wchar_t target[MAX_PATH] = {}, arguments[1024] = {}, folder[MAX_PATH] = {}, description[1024] = {};
  link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
  link->GetArguments(arguments, 1024);
  link->GetWorkingDirectory(folder, MAX_PATH);
  link->GetDescription(description, 1024);
  Print("{\"target\": " + Quoted(Utf8(target)) + ", \"arguments\": " + Quoted(Utf8(arguments)) +
        ", \"folder\": " + Quoted(Utf8(folder)) + ", \"description\": " + Quoted(Utf8(description)) + "}");
  persist->Release();
  link->Release();
  return 0;
}

int Run(const char* commandLine) {
  std::wstring line = Wide(commandLine);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    Print("{\"status\": null}");
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  Print("{\"status\": " + std::to_string(status) + "}");
  return 0;
}

int Wallpaper() {
  wchar_t path[MAX_PATH * 4] = {};
  DWORD size = sizeof path;
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper",
                                      RRF_RT_REG_SZ, nullptr, path, &size);
  Print(status == ERROR_SUCCESS ? "{\"wallpaper\": " + Quoted(Utf8(path)) + "}"
                                : "{\"wallpaper\": null}");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "window" && argc == 3) return Window(argv[2]);
  if (command == "wallpaper" && argc == 2) return Wallpaper();
  if (command == "version" && argc == 3) return Version(argv[2]);
  if (command == "manifest" && argc == 3) return Manifest(argv[2]);
  if (command == "shortcut" && argc == 3) return Shortcut(argv[2]);
  if (command == "run" && argc == 3) return Run(argv[2]);
  std::fputs("usage: window_probe window CAPTION | wallpaper | version FILE | manifest FILE | shortcut FILE\n",
             stderr);
  return 2;
}
