/* Stands in for Leafdock in the installer test: writes the arguments it was started with, as a
 * Windows program reads them (CommandLineToArgvW), one per line in UTF-8, into
 * recorded-arguments.txt beside itself, then ends. */
#include <windows.h>

#include <shellapi.h>
#include <stdio.h>
#include <wchar.h>

int main(void) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    wchar_t path[MAX_PATH + 32];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (arguments == NULL || length == 0 || length >= MAX_PATH) {
        return 1;
    }
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash == NULL) {
        return 1;
    }
    wcscpy(slash + 1, L"recorded-arguments.txt");
    FILE* out = _wfopen(path, L"wb");
    if (out == NULL) {
        return 1;
    }
    for (int index = 1; index < count; ++index) {
        char text[4096];
        int size = WideCharToMultiByte(CP_UTF8, 0, arguments[index], -1, text, sizeof text, NULL, NULL);
        if (size > 0) {
            fprintf(out, "%s\n", text);
        }
    }
    fclose(out);
    LocalFree(arguments);
    return 0;
}
