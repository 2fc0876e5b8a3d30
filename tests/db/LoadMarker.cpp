// A library that only marks that it was loaded: a login that could name a driver library would
// make the driver manager load it, and its constructor runs before any connect.
#include <cstdio>
#include <cstdlib>

namespace {
[[gnu::constructor]] void MarkLoaded() {
    if (const char* File = std::getenv("KL_TEST_LOAD_MARK"))
        if (std::FILE* F = std::fopen(File, "w")) std::fclose(F);
}
} // namespace
