// A fresh folder per test for the tool's inputs and outputs, removed after.
#pragma once

#include "tests/support/temp_folder.h"

namespace vdtest {

using ToolTest = TempFolderTest<>;

}  // namespace vdtest
