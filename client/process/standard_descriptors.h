// The three standard descriptors a program is started with, which may be closed.
#pragma once

// Opens the null device on standard input and standard error where they are closed, so that no
// socket or file the client opens later can take their place: a closed input then reads as
// ended. Returns false when standard output is closed, which is left so. On Windows nothing is
// done and it returns true.
bool secure_standard_descriptors();

// Standard output takes bytes as they are: on Windows no CR is put before each line feed. Nothing
// to do elsewhere.
void make_standard_output_binary();
