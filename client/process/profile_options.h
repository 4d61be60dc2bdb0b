// The options a profile holds, read into a command line as if they came first on it.
#pragma once

#include <string_view>

#include "client/process/command_line.h"

// The options of each profile that --profile's `value` names, in order; false, with the line
// refused, when one cannot be found or holds a line that is refused.
bool apply_profiles(CommandLine& line, std::string_view value, const ProfileFinder& find);

// The lists given on the command line take the place of the profiles', as the option table says.
void keep_lists_of_the_command_line(ClientOptions& profiled, const ClientOptions& given);
