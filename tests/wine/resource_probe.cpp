// resource_probe EXE [@FILE,-ID ...]
// Prints, one per line in UTF-8, what Windows reads from EXE's resources:
//   version=FileVersion|ProductName|FileDescription
//   icon=yes|no                     (the icon group IDI_ICON1)
//   manifest=<setting>,...          (the manifest's settings this program relies on)
// then, for each further argument, the text Explorer shows for it (SHLoadIndirectString).
#ifndef UNICODE
#define UNICODE
#endif
#include <shlwapi.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void print(const std::wstring& text) {
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  // The length is passed explicitly, so n counts no terminator. An empty text gives n = 0 and
  // prints as a blank line, which keeps the output at one line per item.
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputc('\n', stdout);
}

std::wstring version_value(const std::vector<char>& block, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  // Only the string table 041104B0 is looked at; a value stored under another language and code
  // page prints as "?".
  const std::wstring key = std::wstring(L"\\StringFileInfo\\041104B0\\") + name;
  if (!VerQueryValueW(block.data(), key.c_str(), &value, &length) || length == 0) return L"?";
  return static_cast<const wchar_t*>(value);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const wchar_t* exe = argv[1];

  DWORD ignored = 0;
  // The size is 0 when the file has no version resource. The vector is then empty and the output
  // is version=none.
  std::vector<char> block(GetFileVersionInfoSizeW(exe, &ignored));
  if (!block.empty() && GetFileVersionInfoW(exe, 0, static_cast<DWORD>(block.size()), block.data())) {
    print(L"version=" + version_value(block, L"FileVersion") + L"|" + version_value(block, L"ProductName") + L"|" +
          version_value(block, L"FileDescription"));
  } else {
    print(L"version=none");
  }

  // Loaded as data, the program is mapped without running any of its code. The module has to stay
  // loaded until the manifest text has been copied.
  HMODULE module = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return 1;
  print(std::wstring(L"icon=") + (FindResourceW(module, L"IDI_ICON1", RT_GROUP_ICON) != nullptr ? L"yes" : L"no"));

  std::wstring settings;
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST)) {
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    // Resource data has no terminating zero, so its length must come from SizeofResource.
    const std::string text(data, SizeofResource(module, found));
    // These are searched for as exact text, so a manifest that says the same with other spacing or
    // attribute order would not be recognised. The names print in the order of this table, and
    // without a manifest the list stays empty.
    const std::pair<const char*, const wchar_t*> wanted[] = {
        {"<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true<", L"longPathAware"},
        {">PerMonitorV2<", L"PerMonitorV2"},
        {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", L"CommonControls6"},
        {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", L"Windows10"},
        {"level=\"asInvoker\"", L"asInvoker"}};
    for (const auto& [needle, name] : wanted) {
      if (text.find(needle) == std::string::npos) continue;
      if (!settings.empty()) settings += L",";
      settings += name;
    }
  }
  print(L"manifest=" + settings);
  FreeLibrary(module);

  for (int i = 2; i < argc; ++i) {
    wchar_t text[512] = L"";
    // A text that cannot be loaded still prints a line, so the output lines stay in step with the
    // arguments, and the exit status remains 0.
    if (FAILED(SHLoadIndirectString(argv[i], text, 512, nullptr))) {
      print(L"(no text)");
    } else {
      print(text);
    }
  }
  return 0;
}
