// The edit-control contract on the Qt backend.
#include "EditFixture.h"
#include "MemoContract.h"

namespace {

INSTANTIATE_TEST_SUITE_P(Qt, MemoContract, ::testing::Values(TBackendFactory([] {
                             return std::unique_ptr<IMemoBackend>(NewEdit().release());
                         })));

} // namespace
