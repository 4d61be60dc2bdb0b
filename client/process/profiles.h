// The profiles: a set of options for each protocol that people drive by hand, under its name.
// They are data for the command line, which reads their options before all the others.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Profile {
  std::string_view name;
  std::vector<std::string_view> arguments;  // the options it sets, as on a command line
};

// Every profile, in the order --help names them.
const std::vector<Profile>& profiles();

// The profile of that name; nullptr when there is none.
const Profile* profile_named(std::string_view name);

// The profiles' names, in order, between `separator`s.
std::string profile_names(std::string_view separator);
