// Fixture of the label content tests: the core fixture's call tables with
// the UTF-16 text helpers.
#pragma once

#include "core_fixture.h"
#include "support/wide.h"

namespace tavlen::test {

using ContentTest = CoreTest;

}  // namespace tavlen::test
