// Removing what a folder holds, as an uninstaller must: depth first, and a
// junction or symbolic link is removed itself, never followed, so nothing
// outside the folder is touched. Where the system cannot remove a link
// without reaching through it (Wine with a Unix link), the link stays.
//
// Thread affinity: any thread; blocks while it deletes.

#ifndef SYS_FOLDER_REMOVAL_H_
#define SYS_FOLDER_REMOVAL_H_

#include <string>
#include <vector>

// Removes every file, folder and link inside |folder| except the entries
// directly in it named in |keep| (any case). Read-only files go too. Returns
// how many entries could not be removed (a file held open without delete
// sharing, say, or a link that cannot be removed without following it); a
// folder that keeps such an entry counts once more.
int RemoveFolderContents(const std::wstring& folder, const std::vector<std::wstring>& keep);

// Removes |folder| with everything in it, links not followed; true when it
// is gone afterwards (also when it never existed). A link standing at
// |folder| itself is removed as a link or left, never entered: a folder
// this program made (its staging) may have been replaced by one since.
bool RemoveFolder(const std::wstring& folder);

// True when |path| is a junction or a symbolic link (or any reparse point),
// or resolves somewhere else than where it is named, as Wine's Unix links
// do; also when it cannot be opened to tell.
bool IsLink(const std::wstring& path);

#endif  // SYS_FOLDER_REMOVAL_H_
