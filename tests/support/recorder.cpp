// The player and editor stand-in on Windows: writes the number of its arguments and each
// argument, each on a line, in UTF-8, to the file "<its own path>.args". (On Unix the
// stand-in is a shell script that does the same.)
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const wchar_t* text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? size_t(n - 1) : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), DWORD(self.size())));
    std::string text = std::to_string(argc - 1) + '\n';
    for (int i = 1; i < argc; ++i)
        text += Utf8(argv[i]) + '\n';
    // Written under another name first, so that a test never reads half of it.
    const std::wstring done = self + L".args";
    const std::wstring partial = done + L".part";
    HANDLE h = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const bool ok = h != INVALID_HANDLE_VALUE &&
                    WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr) &&
                    written == text.size();
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return ok && MoveFileExW(partial.c_str(), done.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
