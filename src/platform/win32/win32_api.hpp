#pragma once
// windows.h for the Win32 backend. Every file of the backend includes it through here, before the
// interfaces: windows.h names a macro after the MessageBox interface, and a class renamed in some
// files and not in others would not link.
#include <windows.h>

#undef MessageBox
