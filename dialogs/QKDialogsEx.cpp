/*
 * Queries the system version anew on each call to decide whether a places bar is available.
 */
#include "QKDialogsEx.h"

#include "OSVersion.h"

bool PlacesBarSupported() {
    TOSVersionInfo V;
    if (!GetOSVersion(V)) return false;
    return V.Major >= 5 || (V.Major == 4 && V.Minor >= 90);
}
