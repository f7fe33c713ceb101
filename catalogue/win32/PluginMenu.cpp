// The plug-in popup menu: building it from the catalogue and popping it up for a slot.
// User-interface thread only.
#include "catalogue/win32/PluginMenu.h"

#include <utility>

#include "catalogue/ChosenEntry.h"
#include "catalogue/FolderScan.h"
#include "catalogue/PlugCatalogue.h"
#include "host/VstPlug.h"
#include "platform/Services.h"
#include "platform/win32/WidePaths.h"

namespace {

constexpr std::int32_t kRootId = 1;

void appendFolderItem(HMENU menu, PlugCatalogue& catalogue, CatalogueEntry& folder) {
    HMENU submenu = CreatePopupMenu();
    folder.menu = submenu;
    fillMenu(submenu, catalogue, folder.id); // complete before it is attached
    // Names are UTF-8: the wide call shows what the ANSI code page lacks.
    AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(submenu),
                widePath(folder.name).c_str());
}

void appendPluginItem(HMENU menu, CatalogueEntry& file) {
    std::wstring name = widePath(file.name);
    MENUITEMINFOW item = {};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STATE | MIIM_ID | MIIM_TYPE | MIIM_DATA; // 0x33
    item.fType = MFT_STRING;
    item.fState = 0; // enabled, no check mark
    item.wID = static_cast<UINT>(file.id);
    item.dwItemData = static_cast<ULONG_PTR>(file.id);
    item.dwTypeData = &name[0];
    item.cch = static_cast<UINT>(name.size());
    InsertMenuItemW(menu, static_cast<UINT>(GetMenuItemCount(menu)), TRUE, &item);
}

} // namespace

void fillMenu(HMENU menu, PlugCatalogue& catalogue, std::int32_t folderId) {
    for (CatalogueEntry& entry : catalogue.entries) {
        if (entry.parentId != folderId)
            continue;
        if (entry.isFolder)
            appendFolderItem(menu, catalogue, entry);
        else
            appendPluginItem(menu, entry);
    }
}

int trackPluginMenu(HMENU menu, HWND owner) {
    POINT cursor = {};
    GetCursorPos(&cursor);
    return TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON,
                          cursor.x, cursor.y, 0, owner, nullptr);
}

Win32PluginMenu::~Win32PluginMenu() {
    if (root_)
        DestroyMenu(root_); // its submenus with it
}

ScanReport Win32PluginMenu::build(const Services& services) {
    const ScanReport report = scanPluginFolders(catalogue_, services);
    rebuild();
    return report;
}

void Win32PluginMenu::replaceCatalogue(PlugCatalogue& fresh) {
    catalogue_.entries.swap(fresh.entries);
    std::swap(catalogue_.nextEntryId, fresh.nextEntryId);
    rebuild();
}

void Win32PluginMenu::rebuild() {
    if (root_)
        DestroyMenu(root_); // a second build replaces the first, submenus included
    root_ = CreatePopupMenu();
    fillMenu(root_, catalogue_, kRootId);
}

int Win32PluginMenu::showPluginMenu(VstPlug& plug) {
    tracking_ = true;
    const int id = trackPluginMenu(root_, owner_);
    tracking_ = false;
    if (id == 0)
        return 0;
    return loadChosenEntry(plug, catalogue_, id, plug.platform().boxes());
}
