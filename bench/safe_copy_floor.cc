// The least a copy that is never seen incomplete must ask of the kernel, per
// file: the bench's yardstick for KESTRO's action 1. Copies every regular
// file of SOURCE whose name does not end in ".bak" (in any case) into
// DESTINATION, each made unnamed (O_TMPFILE, with the source's mode), filled by
// copy_file_range, given the source's date and only then linked under its
// name. No DOS names, no listing, no screen: what is left of KESTRO's time
// above this is the price of those.
//
//   safe_copy_floor SOURCE DESTINATION
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <strings.h>
#include <vector>

namespace {

bool is_backup(const std::string& name) {
  return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".bak") == 0;
}

std::vector<std::string> names_to_copy(int source) {
  std::vector<std::string> names;
  DIR* listing = fdopendir(dup(source));
  while (dirent* entry = readdir(listing)) {
    if (entry->d_type == DT_REG && !is_backup(entry->d_name)) names.emplace_back(entry->d_name);
  }
  closedir(listing);
  return names;
}

bool copy_one(int source, int destination, const std::string& name) {
  int in = openat(source, name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (in < 0 || fstat(in, &info) != 0) return false;
  int out = openat(destination, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, info.st_mode & 0777);
  bool copied = out >= 0;
  for (off_t left = info.st_size; copied && left > 0;) {
    ssize_t step = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    copied = step > 0;
    left -= step;
  }
  timespec times[2] = {info.st_atim, info.st_mtim};
  copied = copied && futimens(out, times) == 0 &&
           linkat(out, "", destination, name.c_str(), AT_EMPTY_PATH) == 0;
  if (out >= 0) close(out);
  close(in);
  return copied;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: safe_copy_floor SOURCE DESTINATION\n");
    return 2;
  }
  int source = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int destination = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (source < 0 || destination < 0) {
    std::perror("safe_copy_floor");
    return 1;
  }
  for (const std::string& name : names_to_copy(source)) {
    if (!copy_one(source, destination, name)) {
      std::perror(name.c_str());
      return 1;
    }
  }
  return 0;
}
