// MIRVA's faults: ended by a signal while it waits for its last key.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/e2e.h"
#include "tests/fault_suites.h"
#include "tests/fault_support.h"

namespace qx::e2e {
namespace {

const WaitCase kWaitCases[] = {
    {"MirvaAtItsLastKey", "mirva", {}, {{"QX_ADAPTER", "vga"}}, "", "ANY KEY TO END"},
};

INSTANTIATE_TEST_SUITE_P(Mirva, SignalWhileWaiting, with_each_end_signal(kWaitCases), wait_case_name);

}  // namespace
}  // namespace qx::e2e
