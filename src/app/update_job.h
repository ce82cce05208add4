// An update or a repair of an installed game that fetches only what
// differs. The manifest is fetched and held to the answer's digest; each
// file of the new package is reused, hashed or fetched (update/
// update_plan.h); the fetched entries' spans are read by range, inflated
// and checked against the manifest as they arrive; then one commit places
// them and removes what the new package dropped, all or nothing, through
// the unpacking's journal and recovery; then the record is written.
// Anything the service does otherwise than published leaves the folder as
// it was and hands the installation to the whole package.
//
// Thread affinity: RunUpdate blocks on file_thread; |cancelled| may be set
// from any thread; |progress| is called on file_thread.

#ifndef APP_UPDATE_JOB_H_
#define APP_UPDATE_JOB_H_

#include "app/app_layer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "archive/zip_extract.h"
#include "update/package_manifest.h"

enum class UpdateOutcome {
  kUpdated,       // committed, and the record written
  kWholePackage,  // nothing changed: download the whole package instead
  kNoSpace,       // nothing changed: the volume cannot hold what is fetched
  kFailed,        // nothing changed: a file cannot be replaced now
  kCancelled,     // nothing changed
};

struct UpdateRequest {
  std::wstring install_folder;
  std::string manifest_url;
  std::string manifest_sha256;
  uint64_t zip_size = 0;
  std::string package_sha256;  // the answer's; empty: none vouched
  // The package's address, signed anew for each request.
  std::function<std::string()> package_address;
  // Every file is read and hashed, whatever the record says.
  bool repair = false;
  BeforeCommit before_commit;
};

// Bytes of the spans fetched so far, of |total| this update fetches; a
// first call with 0 once the total is known.
using UpdateProgress = std::function<void(uint64_t fetched, uint64_t total)>;

// The manifest the request names: fetched, its digest the answer's, whole,
// for this package and this folder.
bool FetchManifest(const UpdateRequest& request, const std::atomic<bool>& cancelled,
                   PackageManifest* manifest);

UpdateOutcome RunUpdate(const UpdateRequest& request, const std::atomic<bool>& cancelled,
                        const UpdateProgress& progress);

#endif  // APP_UPDATE_JOB_H_
