// A real temporary folder tree under Wine for the scan and menu tests: folders, empty files
// and copies of the project's plug-ins, all removed when the tree goes.
#pragma once

#include <windows.h>

#include "support/Utf8Calls.h"

#include <gtest/gtest.h>

#include <string>

// Creates a uniquely named folder below the temporary path, lets a test fill it by relative paths,
// and deletes it recursively at the end. Failures to create something are reported as test
// failures without stopping the test. Parents must be made before what goes in them, as each call
// creates a single level.
class Win32TempTree {
  public:
    std::string root;

    Win32TempTree() {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // GetTempPathA ends its path with a backslash, so the name follows directly.
        root = std::string(temp) + "zarn-catalogue-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(GetTickCount());
        if (!root.empty() && root.back() == '\\')
            root.pop_back();
        EXPECT_TRUE(createDirectoryUtf8(root.c_str(), nullptr)) << root;
    }
    ~Win32TempTree() { removeTree(root); }
    // A copy would delete the same folder a second time.
    Win32TempTree(const Win32TempTree&) = delete;
    Win32TempTree& operator=(const Win32TempTree&) = delete;

    std::string path(const std::string& relative) const { return root + "\\" + relative; }
    void folder(const std::string& relative) const {
        EXPECT_TRUE(createDirectoryUtf8(path(relative).c_str(), nullptr)) << relative;
    }
    void file(const std::string& relative) const {
        // CREATE_NEW fails on an existing name, so a duplicate in a test's tree is reported.
        HANDLE h = createFileUtf8(path(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << relative;
        CloseHandle(h);
    }
    void copy(const std::string& from, const std::string& relative) const {
        EXPECT_TRUE(copyFileUtf8(from.c_str(), path(relative).c_str(), TRUE)) << from;
    }

  private:
    static void removeTree(const std::string& folder) {
        WIN32_FIND_DATAA found;
        HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = found.cFileName;
                // Following these entries would recurse into the same folder without end, or climb
                // out of the tree.
                if (name == "." || name == "..")
                    continue;
                const std::string full = folder + "\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(full);
                else
                    deleteFileUtf8(full.c_str());
            } while (FindNextFileA(h, &found));
            FindClose(h);
        }
        // Only an empty folder can be removed, so this comes after its contents are deleted and
        // the search handle is closed.
        removeDirectoryUtf8(folder.c_str());
    }
};
