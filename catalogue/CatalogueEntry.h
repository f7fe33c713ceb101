// One record of the plug-in catalogue: a scanned folder or plug-in file, with the fixed
// 536-byte layout the 32-bit program keeps in every list node.
#pragma once

#include <cstdint>

constexpr int kEntryPathBytes = 255; // at most 254 characters and the terminating NUL
constexpr int kEntryNameBytes = 257; // at most 256 characters and the terminating NUL

struct CatalogueEntry {
    std::int32_t isFolder = 0;       // 1 for a folder, 0 for a plug-in file
    std::int32_t id = 0;             // unique in the catalogue; 1 is the root
    std::int32_t fileCount = 0;      // folders: plug-in files found directly inside
    std::int32_t folderCount = 0;    // folders: sub-folders found directly inside
    std::int32_t parentId = 0;       // id of the folder holding the entry; 0 for the root
    char path[kEntryPathBytes] = {}; // full path, "\"-separated
    char name[kEntryNameBytes] = {}; // menu text: a file's name without its extension
    void* menu = nullptr;            // HMENU of a folder, set when the plug-in menu is built
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(CatalogueEntry) == 536, "CatalogueEntry keeps its 536-byte layout");
#endif
