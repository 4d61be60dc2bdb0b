// Opening an output file that other programs may read and write while we hold it.
#pragma once

#include <cstdio>

// Opens the file `name`, passed to the system unchanged, for output in text mode: created
// when missing, emptied when present, shared with other readers and writers (deny-none on
// Windows, where files are otherwise locked against them). Returns nullptr on failure.
std::FILE* open_shared_for_output(const char* name);
