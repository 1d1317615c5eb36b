// Specstash: collects the wave-sensor program's spectra into archives, queues them for
// shore and starts the report call. A plain program: file-system work and shell steps.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class Program {
public:
  enum CollectionMode { NoCollection = 0, Collect = 1, Report = 2 };

  // Modification time (seconds) to full path; equal times keep their listing order.
  using TimeMap = std::multimap<long, std::string>;

  // The places fixed on the vehicle; the environment may move them (tests, other boards).
  struct Locations {
    std::string alternateStartDir = "/home/pelm/roots/200_Tidebox";
    std::string callNow = "/home/pelm/roots/200_Dialhost/CallNow";
    // Reads SPECSTASH_ALTERNATE_ROOT and SPECSTASH_CALLNOW where set.
    static Locations FromEnvironment();
  };

  // Owns the read end of a popen'ed child; closing it waits for the child.
  class FILEHolderForPOPEN {
  public:
    explicit FILEHolderForPOPEN(FILE *stream) : stream(stream) {}
    virtual ~FILEHolderForPOPEN();
    FILEHolderForPOPEN(const FILEHolderForPOPEN &) = delete;
    FILEHolderForPOPEN &operator=(const FILEHolderForPOPEN &) = delete;
    FILE *stream;
  };

  explicit Program(Locations locations = Locations::FromEnvironment());

  static int main(int argc, char **argv);

  static std::string DecodeCollectionMode(int mode, bool strict);
  CollectionMode GetCollectionMode() const;
  CollectionMode SetCollectionMode(CollectionMode mode);
  std::string GetMode() const;
  void RollFiles();
  void ConfigureNoCollection();
  void ConfigureTideboxToCollect();

  std::string VerifyCurrentDirectory();
  std::string GetStartDirTail() const;
  std::string GetP3MountPoint();
  std::string GetDataRoot();
  std::string GetMyDataDir();
  static std::string RunReadableCommand(const std::string &command);
  void TouchFile(const std::string &path);
  void RecreateCollectionFile(const std::string &dir, const std::string &name);
  void RecursiveMkdir(const std::string &dir);
  void SetupStructure();
  void ClearAccumulationTempDir();
  static bool MoveCollectedFilesToTemp0(const std::string &name, const std::string &fromDir,
                                        const std::string &toDir);
  bool MoveCollectedFilesToTemp();
  std::string CreateTempArchiveName(const std::string &dir);
  void CompressTempFiles(const std::string &archiveName);
  bool RollFilesToArchive(std::string &archiveName);
  bool RollFilesToArchive();
  void CopyArchiveToPending(const std::string &archiveName);
  void StartReportToShore();

  static bool GetDirectoryTimeMap(const std::string &dir, TimeMap &map);
  int NextPending();
  void SendFiles(long first, long second);
  // The saved archives that SEND queues for the window [lower, upper]: those inside it,
  // and the first one after it when the one before lies inside or before it.
  static std::vector<std::string> SelectWindow(const TimeMap &saved, long lower, long upper);
  static long ConvertTimestamp(const std::string &text);
  static int ConvertComponent(const std::string &text, const std::string &name, int minimum,
                              int maximum);

  // One shell word that the shell does not interpret.
  static std::string Quote(const std::string &word);

private:
  std::string CollectionDir();
  std::string TempDir();
  std::string SavedDir();
  std::string PendingDir();
  void ArchiveLeftovers();

  Locations locations;
  std::string startDir;
  std::string firstFileName = "spectrum.dat";
  std::string secondFileName = "spectrum2.dat";
};
