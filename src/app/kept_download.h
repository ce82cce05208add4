// The package files earlier runs of the installer left in the package
// folder: the one this run can continue, and the rest, which go.
//
// Thread affinity: file_thread (file system).

#ifndef APP_KEPT_DOWNLOAD_H_
#define APP_KEPT_DOWNLOAD_H_

#include "app/app_layer.h"

#include <string>

#include "net/download_journal.h"
#include "net/kept_part.h"

// Looks at every package file ("AppPackZip*.zip") in |package_folder| and
// its journal. The newest whose journal is whole, names |package| and
// counts bytes the file holds is cut to those bytes and returned; every
// other package file and journal there is deleted (another package, no
// journal, a damaged one, an older candidate). Empty when none continues;
// with an empty |package|, everything goes.
net::KeptPart TakeKeptDownload(const std::wstring& package_folder,
                               const net::PackageIdentity& package);

#endif  // APP_KEPT_DOWNLOAD_H_
