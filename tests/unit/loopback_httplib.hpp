#pragma once
// cpp-httplib, for the loopback servers of the HTTP tests. On Windows it brings in windows.h,
// whose MessageBox macro would otherwise rename the platform's MessageBox interface in every
// header included after it.
#include <httplib.h>

#ifdef MessageBox
#undef MessageBox
#endif
