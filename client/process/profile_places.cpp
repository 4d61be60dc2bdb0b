// The profiles' folders and files.
#include "client/process/profile_places.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "client/process/profile_text.h"
#include "client/process/text_file.h"
#include "net/system_places.h"

namespace fs = std::filesystem;

namespace {

// Works out which folders may hold profiles, finds the one a --profile item names and lists those
// that a name can reach. The caller gets the folder list from profile_folders and hands it to
// find_profile or list_profiles, so its order alone decides which of two files with one name is
// used. A failure travels back as text beside the file's path, and an empty failure means the text
// was read.
void add_folder(std::vector<std::string>& folders, const fs::path& folder) {
  if (!folder.empty()) {
    folders.push_back(folder.lexically_normal().string());
  }
}

// The folders that ship beside the program: its own "profiles" (a build tree, the Windows
// download), then the installed share/cmdcon/profiles.
void add_shipped_folders(std::vector<std::string>& folders) {
  const std::string program = net::program_file();
  if (program.empty()) {
    return;
  }
  // With the program at /opt/x/bin/cmdcon these are /opt/x/bin/profiles and
  // /opt/x/share/cmdcon/profiles.
  const fs::path beside = fs::path(program).parent_path();
  add_folder(folders, beside / "profiles");
  add_folder(folders, beside.parent_path() / "share" / "cmdcon" / "profiles");
}

// The file's text, at most the bytes a profile may hold; why it could not be read otherwise.
FoundProfile read_file(const std::string& path) {
  TextFile file = read_text_file(path, most_profile_bytes);
  const std::string failure = file.too_large ? "a profile holds at most 64 KiB" : file.failure;
  return {path, std::move(file.text),
          failure.empty() ? "" : "cannot read " + path + ": " + failure};
}

// A link to a regular file counts too; a path that cannot be examined counts as no file, without
// an exception.
bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::string listed_folders(const std::vector<std::string>& folders) {
  std::string list;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // One folder reads "a", two "a or b", three "a, b or c".
    list.append(i == 0 ? "" : i + 1 == folders.size() ? " or " : ", ").append(folders[i]);
  }
  return list.empty() ? "no folder" : list;
}

}  // namespace

std::vector<std::string> profile_folders() {
  std::vector<std::string> folders;
  const std::string user = net::user_settings_folder();
  if (!user.empty()) {
    add_folder(folders, fs::path(user) / "cmdcon" / "profiles");
  }
  const std::string system = net::system_settings_folder();
  if (!system.empty()) {
    add_folder(folders, fs::path(system) / "cmdcon" / "profiles");
  }
  add_shipped_folders(folders);
  return folders;
}

// The profiles in `folders`, by name, each the first file of its name.
std::map<std::string, fs::path> profile_files(const std::vector<std::string>& folders) {
  std::map<std::string, fs::path> files;
  for (const std::string& folder : folders) {
    std::error_code error;
    // A folder that is absent or cannot be opened sets the error and is passed over; the error is
    // fresh for each folder, so the next one is still searched.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      // A directory that bears a profile's name does not claim it, so a file in a later folder is
      // still listed, as find_profile would find it.
      if (is_profile_name(name) && files.count(name) == 0 && is_file(entry->path())) {
        files.emplace(name, entry->path());
      }
    }
  }
  return files;
}

// The names of the profiles in `folders`, for a refusal that says what could have been meant.
std::string found_names(const std::vector<std::string>& folders) {
  std::string list;
  for (const auto& [name, path] : profile_files(folders)) {
    list.append(list.empty() ? "; there: " : ", ").append(name);
  }
  return list.empty() ? "; there are none there"
                      : list + " ('cmdcon --profiles' says what each is for)";
}

FoundProfile find_profile(std::string_view item, const std::vector<std::string>& folders) {
  // A path bypasses the folders and the rule for names: "./smtp" is read from the current folder.
  if (names_a_path(item, net::other_path_separator())) {
    return read_file(std::string(item));
  }
  if (!is_profile_name(item)) {
    FoundProfile refused;
    refused.failure = "a profile's name has letters, digits, '-', '_' and '.', and no '.' first";
    return refused;
  }
  for (const std::string& folder : folders) {
    const fs::path path = fs::path(folder) / std::string(item);
    // The first regular file settles the search: if it cannot be read, its failure is returned and
    // later folders are not tried.
    if (is_file(path)) {
      return read_file(path.string());
    }
  }
  FoundProfile missing;
  missing.failure = "no profile of that name in " + listed_folders(folders) + found_names(folders);
  return missing;
}

std::vector<ListedProfile> list_profiles(const std::vector<std::string>& folders) {
  std::vector<ListedProfile> profiles;
  for (const auto& [name, path] : profile_files(folders)) {
    const FoundProfile found = read_file(path.string());
    ListedProfile profile{name, "", found.origin};
    // The description is a view into the text just read, so it is copied before that text goes. A
    // profile that cannot be read stays in the list, with the reason in place of its description.
    profile.description = found.failure.empty()
                              ? std::string(read_profile_text(found.text).description)
                              : found.failure;
    profiles.push_back(std::move(profile));
  }
  return profiles;
}
