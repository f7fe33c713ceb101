// The rack window (134) and slot panel (135) dialog templates as compiled into the module:
// every control's id, class, styles, text and rectangle, the template order and the dialog's
// own style, size and font; and the real dialogs built from them.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "resources/resource.h"

namespace {

// An expected row for one control. In `rect`, right and bottom hold the width and height, not
// edges, so it can be compared directly with what a template stores.
struct ControlSpec {
    int id;
    const char* className;
    DWORD style; // WS_CHILD | WS_VISIBLE are added by the check
    DWORD exStyle;
    const char* text;
    RECT rect; // x, y, width, height in dialog units
};

// One control as parseTemplate reads it: `style` is the full stored value, WS_CHILD and WS_VISIBLE
// included, and `className` has already passed through classOf. `id` keeps all 32 stored bits, so
// comparisons narrow it to short first.
struct TemplateControl {
    int id = 0;
    std::string className;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string text;
    RECT rect = {};
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect = {};
    std::string title;
    // Stays 0, and `font` stays empty, when the template has no DS_SETFONT.
    int pointSize = 0;
    std::string font;
    std::vector<TemplateControl> controls;
};

// Reads a sz_Or_Ord field: a string, an ordinal (returned as "#n") or nothing.
std::string readNameOrOrdinal(const WORD*& p) {
    // A single zero word means the field is absent or empty; it is still consumed, so `p` ends at
    // the next field on every path.
    if (*p == 0x0000) {
        ++p;
        return "";
    }
    // The marker is followed by one word with the number: 0xFFFF, 0x0080 gives "#128" and moves
    // `p` by two words.
    if (*p == 0xFFFF) {
        const WORD ordinal = p[1];
        p += 2;
        return "#" + std::to_string(ordinal);
    }
    std::string s;
    while (*p)
        s.push_back(static_cast<char>(*p++));
    // Steps over the terminating zero, which the loop leaves unread; without this the next field
    // would read as empty.
    ++p;
    return s;
}

// Maps the predefined class ordinals of dialog templates to window class names, so a control
// matches its spec whether its class was stored as a number or as a string. Any other name comes
// back unchanged.
std::string classOf(const std::string& name) {
    if (name == "#128")
        return "Button";
    if (name == "#129")
        return "Edit";
    if (name == "#130")
        return "Static";
    if (name == "#131")
        return "ListBox";
    if (name == "#133")
        return "ComboBox";
    return name;
}

// Walks the dialog resource in memory from front to back, since its strings have variable length
// and each field's place depends on those before it. Pass a fresh `out`: controls are appended and
// the font fields are set only when present. On false, `out` has not been touched.
bool parseTemplate(int resourceId, DialogTemplate& out) {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(5));
    if (!found)
        return false;
    const WORD* p = static_cast<const WORD*>(LockResource(LoadResource(module, found)));
    // Checked before any fixed offset is used, because a plain DLGTEMPLATE begins with its style
    // and lays out its fields differently.
    if (!p || p[0] != 1 || p[1] != 0xFFFF) // DLGTEMPLATEEX only
        return false;
    const BYTE* b = reinterpret_cast<const BYTE*>(p);
    // Bytes 0 to 7 hold the version, the signature and the help id, so the extended style starts
    // at 8.
    out.exStyle = *reinterpret_cast<const DWORD*>(b + 8);
    out.style = *reinterpret_cast<const DWORD*>(b + 12);
    const WORD count = *reinterpret_cast<const WORD*>(b + 16);
    const short* xy = reinterpret_cast<const short*>(b + 18);
    out.rect = {xy[0], xy[1], xy[2], xy[3]};
    // The four 16-bit rectangle values starting at 18 end at 26, where the variable-length fields
    // begin.
    p = reinterpret_cast<const WORD*>(b + 26);
    // The results of these two calls are dropped, but the calls are needed to move `p` on to the
    // title.
    readNameOrOrdinal(p); // menu
    readNameOrOrdinal(p); // class
    out.title = readNameOrOrdinal(p);
    // The font block exists only with this style bit; reading it without the bit would eat into
    // the first control.
    if (out.style & DS_SETFONT) {
        out.pointSize = p[0];
        p += 3; // point size, weight, italic + charset
        out.font = readNameOrOrdinal(p);
    }
    for (int i = 0; i < count; ++i) {
        // Each control starts on a DWORD boundary, while the strings before it may end on any
        // word. Rounding up skips the padding: an address ending in 0x1E becomes 0x20, and 0x20
        // stays.
        b = reinterpret_cast<const BYTE*>((reinterpret_cast<UINT_PTR>(p) + 3) & ~UINT_PTR(3));
        TemplateControl c;
        c.exStyle = *reinterpret_cast<const DWORD*>(b + 4);
        c.style = *reinterpret_cast<const DWORD*>(b + 8);
        xy = reinterpret_cast<const short*>(b + 12);
        c.rect = {xy[0], xy[1], xy[2], xy[3]};
        c.id = static_cast<int>(*reinterpret_cast<const DWORD*>(b + 20));
        p = reinterpret_cast<const WORD*>(b + 24);
        c.className = classOf(readNameOrOrdinal(p));
        c.text = readNameOrOrdinal(p);
        // The count of creation data bytes that follow. They are skipped so that the next round
        // starts at the next control.
        const WORD extra = *p++;
        p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) + extra);
        out.controls.push_back(c);
    }
    return true;
}

constexpr DWORD kCombo = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
// BS_AUTOCHECKBOX flips its own check state on a click, whereas the BS_CHECKBOX in kToggle leaves
// that to the dialog's code. Both look like push buttons through BS_PUSHLIKE.
constexpr DWORD kMute = BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP;
constexpr DWORD kToggle = BS_CHECKBOX | BS_PUSHLIKE | WS_TABSTOP;

// Rows stand in template order, which is also the order of the child windows and of tabbing. They
// are matched by position because the id -1 occurs more than once. A combo box's height includes
// its dropped list, hence 130 or 150.
const std::vector<ControlSpec> kRackControls = {
    {-1, "Button", BS_GROUPBOX, 0, "ASIO Driver", {359, 7, 129, 67}},
    {1043, "Button", kPush, 0, "Control panel", {381, 19, 84, 10}},
    {1044, "Button", kPush, 0, "Start / Stop", {401, 52, 43, 11}},
    {1051, "Button", BS_GROUPBOX, 0, "MIDI Drivers", {360, 79, 129, 67}},
    {1000,
     "ListBox",
     LBS_MULTIPLESEL | LBS_NOTIFY | WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | WS_TABSTOP,
     0,
     "",
     {370, 91, 109, 47}},
    {-1, "Button", BS_GROUPBOX, 0, "Setup", {360, 152, 129, 40}},
    {1009, "Button", kPush, 0, "Load", {371, 166, 49, 14}},
    {1010, "Button", kPush, 0, "Save", {426, 166, 49, 14}},
    {1023, "ComboBox", kCombo, 0, "", {4, 3, 62, 130}},
    {1030, "ComboBox", kCombo, 0, "", {277, 3, 62, 130}},
    {1025, "ComboBox", kCombo, 0, "", {95, 3, 62, 130}},
    {1026, "ComboBox", kCombo, 0, "", {186, 3, 62, 130}},
    {1033, "ComboBox", kCombo, 0, "", {3, 324, 62, 130}},
    {1027, "ComboBox", kCombo, 0, "", {277, 324, 62, 130}},
    {1020, "ComboBox", kCombo, 0, "", {95, 324, 62, 130}},
    {1021, "ComboBox", kCombo, 0, "", {185, 324, 62, 130}},
    {1042, "ComboBox", kCombo, 0, "", {364, 34, 120, 150}},
    {-1, "Button", BS_GROUPBOX, 0, "Messages", {360, 197, 129, 140}},
    {1001,
     "ListBox",
     LBS_NOTIFY | WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | WS_TABSTOP,
     0,
     "",
     {364, 206, 122, 118}},
    {1011, "Button", kPush, 0, "Clear", {389, 325, 72, 9}},
    {1004, "Button", kMute, WS_EX_CLIENTEDGE, "X", {67, 4, 15, 11}},
    {1005, "Button", kMute, WS_EX_CLIENTEDGE, "X", {158, 4, 15, 11}},
    {1006, "Button", kMute, WS_EX_CLIENTEDGE, "X", {249, 4, 15, 11}},
    {1007, "Button", kMute, WS_EX_CLIENTEDGE, "X", {340, 4, 15, 11}},
};

// Id 1051 is also a group box in kRackControls; the two have different parent windows, and
// GetDlgItem searches only the direct children of the dialog it is given. Combo box 1049 is
// CBS_DROPDOWN, so its text can be edited, unlike 1012.
const std::vector<ControlSpec> kSlotControls = {
    {1046, "Button", kPush, 0, "Load Plug...", {13, 0, 74, 10}},
    {1047, "Button", kToggle, 0, "Edit", {13, 11, 34, 10}},
    {1012,
     "ComboBox",
     CBS_DROPDOWNLIST | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP,
     0,
     "",
     {0, 22, 98, 120}},
    {1049, "ComboBox", CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP, 0, "", {0, 36, 98, 120}},
    {1050, "Button", kPush, 0, "fxp -->", {21, 50, 29, 9}},
    {1051, "Button", kPush, 0, "fxb -->", {55, 50, 29, 9}},
    {1052, "Button", kPush, 0, "--> fxp", {21, 59, 29, 9}},
    {1053, "Button", kPush, 0, "--> fxb", {55, 59, 29, 9}},
    {1054, "Button", kToggle, 0, "Bypass", {53, 11, 34, 10}},
};

void expectControls(const DialogTemplate& t, const std::vector<ControlSpec>& specs) {
    // A fatal failure here leaves only this helper, before the loop could index past the end of
    // the shorter list.
    ASSERT_EQ(t.controls.size(), specs.size());
    for (size_t i = 0; i < specs.size(); ++i) {
        const ControlSpec& s = specs[i];
        const TemplateControl& c = t.controls[i];
        SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(s.id));
        // Narrowing makes an id of -1 compare equal whether it was stored as 0xFFFF or 0xFFFFFFFF.
        EXPECT_EQ(static_cast<short>(c.id), s.id);
        // Window class names are case-insensitive in Windows, so "COMBOBOX" matches "ComboBox".
        EXPECT_EQ(lstrcmpiA(c.className.c_str(), s.className), 0) << c.className;
        // Compared whole, so a surplus style bit fails as well as a missing one.
        EXPECT_EQ(c.style, s.style | WS_CHILD | WS_VISIBLE);
        EXPECT_EQ(c.exStyle, s.exStyle);
        EXPECT_EQ(c.text, s.text);
        EXPECT_EQ(c.rect.left, s.rect.left);
        EXPECT_EQ(c.rect.top, s.rect.top);
        EXPECT_EQ(c.rect.right, s.rect.right);
        EXPECT_EQ(c.rect.bottom, s.rect.bottom);
    }
}

TEST(RackWindowTemplate, HasTheTitleSizeFontAndStyleOfAFixedCentredDialog) {
    DialogTemplate t;
    ASSERT_TRUE(parseTemplate(IDD_RACK, t));
    EXPECT_EQ(t.title, ZARN_RACK_TITLE);
    EXPECT_EQ(t.rect.right, 493);
    EXPECT_EQ(t.rect.bottom, 340);
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.font, "MS Sans Serif");
    const DWORD required = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_CENTER;
    // Only the listed bits are tested here, which leaves room for others such as DS_SETFONT; the
    // next check names those that must be absent.
    EXPECT_EQ(t.style & required, required);
    EXPECT_EQ(t.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME | WS_CHILD), 0u);
}

TEST(RackWindowTemplate, ListsEveryControlInOrder) {
    DialogTemplate t;
    ASSERT_TRUE(parseTemplate(IDD_RACK, t));
    expectControls(t, kRackControls);
}

TEST(SlotPanelTemplate, IsAVisibleUntitledChildInSevenPointArial) {
    DialogTemplate t;
    ASSERT_TRUE(parseTemplate(IDD_SLOT, t));
    EXPECT_EQ(t.title, "");
    EXPECT_EQ(t.rect.right, 99);
    EXPECT_EQ(t.rect.bottom, 68);
    EXPECT_EQ(t.pointSize, 7);
    EXPECT_EQ(t.font, "Arial");
    // DS_CONTROL lets the panel work as a child of another dialog, with the keyboard moving into
    // its controls.
    EXPECT_EQ(t.style & (WS_CHILD | WS_VISIBLE | DS_CONTROL),
              DWORD(WS_CHILD | WS_VISIBLE | DS_CONTROL));
    EXPECT_EQ(t.style & (WS_POPUP | WS_CAPTION), 0u);
}

TEST(SlotPanelTemplate, ListsEveryControlInOrder) {
    DialogTemplate t;
    ASSERT_TRUE(parseTemplate(IDD_SLOT, t));
    expectControls(t, kSlotControls);
}

// The "Plug-in folders" window: its caption, the list and the five buttons named as the
// program's own texts, and the status line.
TEST(PluginFoldersTemplate, HasTheListTheFiveButtonsAndTheStatusLine) {
    DialogTemplate t;
    ASSERT_TRUE(parseTemplate(IDD_PLUGIN_FOLDERS, t));
    EXPECT_EQ(t.title, "Plug-in folders");
    EXPECT_EQ(t.font, "MS Sans Serif");
    EXPECT_EQ(t.style & (WS_POPUP | WS_CAPTION | WS_SYSMENU),
              DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(t.style & WS_VISIBLE, 0u); // shown once it stands at its place
    std::vector<std::pair<int, std::string>> controls;
    for (const TemplateControl& c : t.controls)
        controls.emplace_back(static_cast<short>(c.id), c.text);
    // One comparison covers the number, order, ids and texts of the controls; their classes,
    // styles and rectangles are not compared for this window.
    EXPECT_EQ(controls, (std::vector<std::pair<int, std::string>>{{IDC_FOLDER_LIST, ""},
                                                                  {IDC_FOLDER_ADD, "Add..."},
                                                                  {IDC_FOLDER_REMOVE, "Remove"},
                                                                  {IDC_FOLDER_UP, "Move up"},
                                                                  {IDC_FOLDER_DOWN, "Move down"},
                                                                  {IDC_FOLDER_RESCAN, "Rescan"},
                                                                  {IDC_FOLDER_STATUS, ""}}));
}

// Returns TRUE for WM_INITDIALOG, so the system sets the initial focus, and FALSE otherwise,
// leaving messages to default handling. The dialog therefore shows what the template alone
// produces.
INT_PTR CALLBACK plainDialog(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG;
}

// The dialog as the system builds it: children in template order, at the template's
// rectangles converted by the dialog's own units, with their texts.
void expectBuiltDialog(HWND dialog, const std::vector<ControlSpec>& specs) {
    ASSERT_NE(dialog, nullptr);
    HWND child = GetWindow(dialog, GW_CHILD);
    for (const ControlSpec& s : specs) {
        SCOPED_TRACE("control id " + std::to_string(s.id));
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(static_cast<short>(GetDlgCtrlID(child)), s.id);
        char cls[64] = {};
        GetClassNameA(child, cls, sizeof cls);
        EXPECT_EQ(lstrcmpiA(cls, s.className), 0) << cls;
        const bool combo = std::string(s.className) == "ComboBox";
        // Every combo box row has an empty text, so nothing is compared for them.
        if (!combo) {
            char text[64] = {};
            GetWindowTextA(child, text, sizeof text);
            EXPECT_STREQ(text, s.text);
        }
        // True only if all parents are visible too, so the dialog itself, and the rack around a
        // slot panel, must be shown.
        EXPECT_TRUE(IsWindowVisible(child));
        // The system converts the origin and the size each on its own.
        RECT origin = {s.rect.left, s.rect.top, s.rect.right, s.rect.bottom};
        // Width and height travel in right and bottom and are added afterwards, since rounding the
        // parts can differ from rounding their sum. At 6 pixels to 4 units, x 67 gives 101 and
        // width 15 gives 23, a right edge of 124, but 82 converted at once gives 123.
        MapDialogRect(dialog, &origin);
        const RECT expected = {origin.left, origin.top, origin.left + origin.right,
                               origin.top + origin.bottom};
        RECT actual;
        GetWindowRect(child, &actual);
        // GetWindowRect answers in screen coordinates; a null source window means the screen, and
        // the 2 treats the RECT as two points to bring into the dialog's client area.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_EQ(actual.left, expected.left);
        EXPECT_EQ(actual.top, expected.top);
        EXPECT_EQ(actual.right, expected.right);
        if (!combo) { // a closed combo box is only as tall as its edit field
            EXPECT_EQ(actual.bottom, expected.bottom);
        }
        child = GetWindow(child, GW_HWNDNEXT);
    }
    // The walk must end exactly with the specs: a surplus child is caught here, a missing one by
    // the null check in the loop.
    EXPECT_EQ(child, nullptr);
}

TEST(RackWindowTemplate, BuildsTheRealDialog) {
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_RACK), nullptr,
                                     plainDialog, 0);
    expectBuiltDialog(dialog, kRackControls);
    char title[64] = {};
    GetWindowTextA(dialog, title, sizeof title);
    EXPECT_STREQ(title, ZARN_RACK_TITLE);
    RECT client;
    GetClientRect(dialog, &client);
    // A template's size describes the client area, without caption and frame, so it is compared
    // with GetClientRect.
    RECT size = {0, 0, 493, 340};
    MapDialogRect(dialog, &size);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
    DestroyWindow(dialog);
}

TEST(SlotPanelTemplate, BuildsTheRealDialogInsideTheRack) {
    HWND rackWindow = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_RACK),
                                         nullptr, plainDialog, 0);
    // The panel is a WS_CHILD dialog and needs a parent window to be created, so the rack comes
    // first.
    HWND panel = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SLOT),
                                    rackWindow, plainDialog, 0);
    expectBuiltDialog(panel, kSlotControls);
    EXPECT_EQ(GetParent(panel), rackWindow);
    // Destroying the rack destroys its child windows as well, so the panel needs no call of its
    // own.
    DestroyWindow(rackWindow);
}

} // namespace
