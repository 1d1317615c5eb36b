// A child process for the monitor's tests.
//   closeall SECONDS   closes every descriptor, then lives on for SECONDS
//   report FILE        writes its blocked and ignored signal masks and its open
//                      descriptors (number and target) to FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int CloseAll(int seconds) {
  ::close_range(0, ~0U, 0);
  ::sleep(static_cast<unsigned>(seconds));
  return 0;
}

int Report(const char *file) {
  // The descriptors first, before this program opens any of its own.
  std::vector<std::string> lines;
  DIR *directory = ::opendir("/proc/self/fd");
  if (directory == nullptr)
    return 2;
  const int own = ::dirfd(directory);
  while (const dirent *entry = ::readdir(directory)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
      continue;
    char target[256] = {};
    const std::string path = std::string("/proc/self/fd/") + entry->d_name;
    if (::readlink(path.c_str(), target, sizeof target - 1) < 0)
      std::strcpy(target, "?");
    lines.push_back(std::string("fd ") + entry->d_name + " " + target);
  }
  ::closedir(directory);

  FILE *status = std::fopen("/proc/self/status", "r");
  if (status == nullptr)
    return 2;
  char line[512];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "SigBlk:", 7) == 0 || std::strncmp(line, "SigIgn:", 7) == 0) {
      line[std::strcspn(line, "\n")] = '\0';
      lines.push_back(line);
    }
  }
  std::fclose(status);

  FILE *out = std::fopen(file, "w");
  if (out == nullptr)
    return 2;
  for (const std::string &text : lines)
    std::fprintf(out, "%s\n", text.c_str());
  std::fclose(out);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "closeall") == 0)
    return CloseAll(std::atoi(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], "report") == 0)
    return Report(argv[2]);
  std::fprintf(stderr, "usage: %s closeall SECONDS | report FILE\n", argv[0]);
  return 2;
}
