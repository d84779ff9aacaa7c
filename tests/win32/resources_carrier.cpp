// Carries Quorvix.exe's resource script in builds without the program, so that the resource check
// reads back what the program would link.
#include "platform/win32/win32_api.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
