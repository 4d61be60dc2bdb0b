// Making the targets' files, in the folder the system opened once.
#include "client/output/output_folder.h"

#include <cerrno>
#include <cstring>

OutputFolder::OutputFolder(std::string path) : path_(std::move(path)), folder_(path_) {}

std::FILE* OutputFolder::make(const std::string& name, bool binary, int& error) const {
  return folder_.make(name, binary, error);
}

std::string OutputFolder::reason(int error) {
  if (error == ELOOP) {
    return "it is a symbolic link, which is not followed";
  }
  if (error == EEXIST) {
    return "another file of that name was made meanwhile";
  }
  return std::strerror(error);
}
