/*
 * Holds the one shared set of scripted answers; a reset puts back its defaults.
 */
#include "fake/fake_answers.h"

#include <algorithm>
#include <cstring>

namespace tavlen::fake {

namespace {
FakeAnswers g_answers;
}  // namespace

FakeAnswers& Answers() { return g_answers; }
void ResetAnswers() { g_answers = FakeAnswers{}; }

}  // namespace tavlen::fake
