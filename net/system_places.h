// Where the system keeps what a program reads beside its options: the program's own file, and
// the folders of settings, the user's and the whole system's.
#pragma once

#include <string>

namespace net {

// The running program's file, as a full path; empty when the system cannot say.
std::string program_file();

// The folder of this user's settings: $XDG_CONFIG_HOME when it is a full path, else ~/.config;
// %APPDATA% on Windows. Empty when neither is known.
std::string user_settings_folder();

// The folder of the whole system's settings: /etc; empty where there is none (Windows).
std::string system_settings_folder();

// True when others than the file's owner may read it (or write it), where the system says so:
// false where it cannot tell (Windows, whose access lists this does not read).
bool others_may_read(const std::string& path);

// The character that parts a path's folders where a user writes one, beside "/": '\\' on
// Windows, '\0' elsewhere.
char other_path_separator();

}  // namespace net
