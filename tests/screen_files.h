// Expected screens kept as reviewed files: tests/screens/NAME.dump holds the
// whole screen dump a run must leave (its rows read as the screen, then the
// attribute of every cell, the cursor, the window and the mode).
//
// A run that leaves another dump fails with the rows that differ, and its
// dump is written beside the file as NAME.dump.actual (ignored by git) to be
// read or compared whole; an update removes it. To make or update the files,
// run the tests with QX_UPDATE_SCREENS=1: every case then writes the dump its
// run left as NAME.dump and passes; read the new files before committing.
// Cases of a table that must show one screen share one file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e.h"

namespace qx::e2e {

// Whether the run's screen dump is the one in tests/screens/<name>.dump.
testing::AssertionResult matches_screen_file(const RunResult& result, const std::string& name);

// The name the running parameterised case has from its suite's name
// generator, to name a file for each case of a table.
std::string parameter_name();

}  // namespace qx::e2e
