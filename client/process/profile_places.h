// Where profiles are found: the user's folder, the system's, then those that ship with cmdcon
// (beside the program in a build tree and in the Windows download, under share/cmdcon/profiles
// once installed). The first folder that has a name wins. I/O at the edge: files are read here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/process/profile_text.h"

// The folders to look in, in order, from what the system says of the user and the program.
std::vector<std::string> profile_folders();

// The profile that `item` of a --profile value names: a file's path, or a name looked for in
// `folders`.
FoundProfile find_profile(std::string_view item, const std::vector<std::string>& folders);

struct ListedProfile {
  std::string name;
  std::string description;
  std::string origin;
};

// Every profile in `folders` that a name finds, by name; a name in several is listed where it is
// found first.
std::vector<ListedProfile> list_profiles(const std::vector<std::string>& folders);
