#include "OSVersion.h"

#include <cstdio>
#include <sys/utsname.h>

namespace {

bool QueryKernel(TOSVersionInfo& Info) {
    utsname U{};
    if (::uname(&U) != 0) return false;
    return std::sscanf(U.release, "%u.%u", &Info.Major, &Info.Minor) == 2;
}

TOSVersionQuery Current = QueryKernel;

} // namespace

bool GetOSVersion(TOSVersionInfo& Info) { return Current(Info); }

void SetOSVersionQuery(TOSVersionQuery Query) { Current = Query ? Query : QueryKernel; }
