/* A Windows game of the tests' own, built with MinGW and run under Wine: one top-level
   window with a Chinese and English caption, open until it is closed. */
#include <windows.h>

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show)
{
    (void)previous;
    (void)commandLine;
    (void)show;
    WNDCLASSW windowClass = {0};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"TreasureHunter";
    RegisterClassW(&windowClass);
    /* "宝藏猎人 Treasure Hunter" */
    HWND window = CreateWindowExW(0, L"TreasureHunter", L"\x5B9D\x85CF\x730E\x4EBA Treasure Hunter",
                                  WS_OVERLAPPEDWINDOW, 20, 20, 320, 200, NULL, NULL, instance, NULL);
    if (window == NULL) return 1;
    ShowWindow(window, SW_SHOW);
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
