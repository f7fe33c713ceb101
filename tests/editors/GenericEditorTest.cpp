// The generic editor under Wine: one row per parameter, the value bars read back from the
// screen, the relative drag with the real cursor, program changes, and a control change from
// another thread. Screenshots go to the build's artefacts folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "host/win32/GenericEditor.h"
#include "host/win32/PlugEditorWindow.h"
#include "tests/editors/EditorTestSupport.h"

namespace {

constexpr std::uint32_t kFace = rgb(220, 241, 234);
constexpr std::uint32_t kDragFace = rgb(249, 244, 211);
constexpr std::uint32_t kLine = rgb(62, 67, 88);
constexpr std::uint32_t kBar = rgb(62, 67, 88);
constexpr std::uint32_t kInk = rgb(51, 51, 102);
constexpr int kParams = 4;

class GenericEditorTest : public ::testing::Test {
  protected:
    EditorTestEnvironment environment;
    RecorderFixture recorder{"recorder"};
    VstPlug plug{environment.services_.set, environment.windows};
    GenericEditor* editor = nullptr;
    HWND window = nullptr;

    void SetUp() override {
        ASSERT_NE(recorder.block, nullptr);
        recorder.block->numParams = kParams;
        ASSERT_NE(plug.loadPlugin(recorder.path.c_str()), 0);
        ASSERT_EQ(plug.getNumParams(), kParams);
    }
    void TearDown() override {
        plug.closeEditor();
        plug.unloadPlugin();
    }

    void open(const float (&values)[kParams]) {
        for (int i = 0; i < kParams; ++i)
            plug.setParameter(i, values[i]);
        plug.openEditor(nullptr);
        ASSERT_TRUE(plug.editorOpen);
        editor = GenericEditor::fromView(plug.genericEditor);
        ASSERT_NE(editor, nullptr);
        window = plug.editorWindow->window;
        pumpMessages();
    }

    // Width of the drawn bar in row i, read along the track's middle line. Column 20 is the
    // track's outline when no bar covers it, so the run is counted from column 21.
    static int barWidth(const Screenshot& shot, int row) {
        const int y = 20 * row + 14;
        int run = 0;
        while (21 + run < 220 && shot.at(21 + run, y) == kBar)
            ++run;
        return run == 0 ? 0 : run + 1;
    }

    // Moves the real cursor and tells the editor, as the mouse does.
    void moveCursorTo(int screenX, int screenY) {
        SetCursorPos(screenX, screenY);
        POINT client = {screenX, screenY};
        ScreenToClient(window, &client);
        SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
    }
    POINT pressOnRow(int row) {
        POINT p = {60, 20 * row + 10};
        ClientToScreen(window, &p);
        SetCursorPos(p.x, p.y);
        SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 20 * row + 10));
        return p;
    }
    void release() { SendMessageA(window, WM_LBUTTONUP, 0, 0); }
};

TEST_F(GenericEditorTest, ShowsOneRowPerParameterWithItsTextsAndBar) {
    const float values[kParams] = {1.0f, 0.0f, 0.5f, 0.25f};
    open(values);
    ASSERT_EQ(editor->paramCount, kParams);
    EXPECT_EQ(editor->rowLeft(3), 0);
    EXPECT_EQ(editor->rowTop(3), 60);
    for (int i = 0; i < kParams; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Param %d", i);
        EXPECT_STREQ(editor->rows.name(i), name);
        EXPECT_STREQ(editor->rows.label(i), "dB");
        char display[32];
        std::snprintf(display, sizeof display, "%.3f", static_cast<double>(values[i]));
        EXPECT_STREQ(editor->rows.display(i), display);
        EXPECT_FLOAT_EQ(editor->rows.value(i), values[i]);
    }

    const Screenshot shot = captureClient(window);
    shot.save("generic_editor");
    ASSERT_EQ(shot.width, 240);
    ASSERT_EQ(shot.height, 20 * kParams);

    // Value 1: the bar covers the whole 200-pixel track and nothing beside it.
    EXPECT_EQ(barWidth(shot, 0), 200);
    EXPECT_EQ(shot.at(19, 14), kFace);
    EXPECT_EQ(shot.at(220, 14), kFace);
    // Value 0: no bar, the empty track's outline with the face inside.
    EXPECT_EQ(shot.at(20, 20 + 14), kLine);
    EXPECT_EQ(shot.at(219, 20 + 14), kLine);
    for (int x = 21; x < 219; ++x)
        ASSERT_EQ(shot.at(x, 20 + 14), kFace) << "x " << x;
    EXPECT_EQ(barWidth(shot, 2), 100);
    EXPECT_EQ(shot.at(120, 40 + 14), kFace);
    EXPECT_EQ(barWidth(shot, 3), 50);

    for (int row = 0; row < kParams; ++row) {
        const int top = 20 * row;
        // The one-pixel frame of every row, and the face between text and track.
        EXPECT_EQ(shot.at(0, top + 10), kLine);
        EXPECT_EQ(shot.at(239, top + 10), kLine);
        EXPECT_EQ(shot.at(120, top), kLine);
        EXPECT_EQ(shot.at(120, top + 19), kLine);
        EXPECT_EQ(shot.at(5, top + 10), kFace);
        // Some ink in each of the name, value and unit rectangles, none outside them.
        const auto inked = [&](int left, int right) {
            int n = 0;
            for (int y = top + 2; y < top + 12; ++y)
                for (int x = left; x < right; ++x)
                    n += shot.at(x, y) != kFace ? 1 : 0;
            return n;
        };
        EXPECT_GT(inked(16, 100), 0) << "row " << row;
        EXPECT_GT(inked(110, 180), 0) << "row " << row;
        EXPECT_GT(inked(185, 230), 0) << "row " << row;
        EXPECT_EQ(inked(2, 16), 0) << "row " << row;
        EXPECT_EQ(inked(230, 238), 0) << "row " << row;
    }

    // The texts are drawn in RGB(51, 51, 102) straight onto the row's face: every pixel of the
    // text band is the ink, the face or (if the font is smoothed) a blend of the two, never a
    // filled text background.
    const auto channel = [](std::uint32_t p, int shift) {
        return static_cast<int>(p >> shift & 0xFF);
    };
    int inkPixels = 0;
    for (int row = 0; row < kParams; ++row)
        for (int y = 20 * row + 2; y < 20 * row + 12; ++y)
            for (int x = 16; x < 230; ++x) {
                const std::uint32_t p = shot.at(x, y);
                inkPixels += p == kInk ? 1 : 0;
                for (int shift : {16, 8, 0}) {
                    const int low = std::min(channel(kInk, shift), channel(kFace, shift));
                    const int high = std::max(channel(kInk, shift), channel(kFace, shift));
                    ASSERT_GE(channel(p, shift), low) << "x " << x << " y " << y;
                    ASSERT_LE(channel(p, shift), high) << "x " << x << " y " << y;
                }
            }
    EXPECT_GT(inkPixels, 0);
}

TEST_F(GenericEditorTest, DraggingMovesTheValueRelativelyAndIgnoresJumps) {
    const float values[kParams] = {0.0f, 0.5f, 0.0f, 0.0f};
    open(values);
    const POINT start = pressOnRow(1);
    EXPECT_EQ(editor->dragRow, 1);
    EXPECT_EQ(GetCapture(), window);
    pumpMessages(50);
    EXPECT_EQ(captureClient(window).at(5, 20 + 10), kDragFace); // the dragged row's picture

    recorder.resetLog();
    moveCursorTo(start.x + 50, start.y + 7); // vertical movement does nothing
    EXPECT_FLOAT_EQ(plug.getParameter(1), 0.75f);
    EXPECT_FLOAT_EQ(editor->rows.value(1), 0.75f);
    // The value text is the plug-in's own, asked for after the value was set.
    EXPECT_STREQ(editor->rows.display(1), "0.750");
    const std::vector<std::int32_t> opcodes = recorder.dispatcherOpcodes();
    EXPECT_NE(std::find(opcodes.begin(), opcodes.end(), effGetParamDisplay), opcodes.end());

    moveCursorTo(start.x + 200, start.y); // a jump of 150: ignored, but the reference moves
    EXPECT_FLOAT_EQ(plug.getParameter(1), 0.75f);
    moveCursorTo(start.x + 180, start.y);
    EXPECT_FLOAT_EQ(plug.getParameter(1), 0.65f);
    moveCursorTo(start.x + 80, start.y); // exactly 100 back: ignored as well
    EXPECT_FLOAT_EQ(plug.getParameter(1), 0.65f);
    for (int step = 1; step <= 4; ++step) // 320 pixels left: stops at 0
        moveCursorTo(start.x + 80 - 80 * step, start.y);
    EXPECT_FLOAT_EQ(plug.getParameter(1), 0.0f);
    for (int step = 1; step <= 6; ++step) // 540 pixels right: stops at 1
        moveCursorTo(start.x - 240 + 90 * step, start.y);
    EXPECT_FLOAT_EQ(plug.getParameter(1), 1.0f);
    EXPECT_STREQ(editor->rows.display(1), "1.000");
    EXPECT_FLOAT_EQ(plug.getParameter(0), 0.0f); // other rows untouched

    release();
    EXPECT_EQ(editor->dragRow, -1);
    EXPECT_NE(GetCapture(), window);
    moveCursorTo(start.x + 30, start.y); // no button: no change
    EXPECT_FLOAT_EQ(plug.getParameter(1), 1.0f);

    pumpMessages();
    const Screenshot shot = captureClient(window);
    EXPECT_EQ(barWidth(shot, 1), 200);
    EXPECT_EQ(shot.at(5, 20 + 10), kFace); // back to the normal row
}

TEST_F(GenericEditorTest, APressBelowTheLastRowDragsNothing) {
    const float values[kParams] = {0.5f, 0.5f, 0.5f, 0.5f};
    open(values);
    // The client area ends at the last row; a press below it comes with a captured mouse.
    POINT p = {60, 20 * kParams + 5};
    ClientToScreen(window, &p);
    SetCursorPos(p.x, p.y);
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 20 * kParams + 5));
    EXPECT_EQ(editor->dragRow, -1);
    EXPECT_EQ(GetCapture(), window);
    moveCursorTo(p.x + 40, p.y);
    for (int i = 0; i < kParams; ++i)
        EXPECT_FLOAT_EQ(plug.getParameter(i), 0.5f);
    release();
    EXPECT_NE(GetCapture(), window);
}

TEST_F(GenericEditorTest, AProgramChangeRefreshesEveryRow) {
    const float values[kParams] = {0.1f, 0.2f, 0.3f, 0.4f};
    open(values);
    // The plug-in's parameters change behind the editor's back, as a new program does.
    const float program[kParams] = {1.0f, 0.0f, 0.75f, 0.5f};
    for (int i = 0; i < kParams; ++i)
        recorder.block->parameters[i] = program[i];
    plug.setProgram(1);
    for (int i = 0; i < kParams; ++i) {
        EXPECT_FLOAT_EQ(editor->rows.value(i), program[i]) << "row " << i;
        char display[32];
        std::snprintf(display, sizeof display, "%.3f", static_cast<double>(program[i]));
        EXPECT_STREQ(editor->rows.display(i), display) << "row " << i;
    }
    pumpMessages();
    const Screenshot shot = captureClient(window);
    EXPECT_EQ(barWidth(shot, 0), 200);
    EXPECT_EQ(barWidth(shot, 1), 0);
    EXPECT_EQ(barWidth(shot, 2), 150);
    EXPECT_EQ(barWidth(shot, 3), 100);
}

TEST_F(GenericEditorTest, AControlChangeFromAnotherThreadUpdatesItsRow) {
    const float values[kParams] = {0.0f, 0.0f, 0.0f, 0.0f};
    open(values);
    // Controller 2, value 96: parameter 2 becomes 96 / 128 = 0.75, on the "MIDI" thread.
    std::thread midi([this] { plug.midiMessage(0xB0, 2, 96, 0); });
    midi.join();
    EXPECT_FLOAT_EQ(plug.getParameter(2), 0.75f);
    EXPECT_FLOAT_EQ(editor->rows.value(2), 0.75f);

    pumpMessages(); // the posted row's value text is fetched when the window paints
    EXPECT_STREQ(editor->rows.display(2), "0.750");
    EXPECT_STREQ(editor->rows.display(1), "0.000");
    const Screenshot shot = captureClient(window);
    EXPECT_EQ(barWidth(shot, 2), 150);
    EXPECT_EQ(barWidth(shot, 1), 0);
}

TEST_F(GenericEditorTest, OpeningAndClosingWhileControlChangesArriveFromAnotherThread) {
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread midi([&] {
        for (int n = 0; !stop.load(); ++n) {
            plug.midiMessage(0xB0, static_cast<unsigned char>(n % kParams),
                             static_cast<unsigned char>(n % 128), 0);
            sent.fetch_add(1);
            Sleep(0); // dense, but leaving the editor's thread room to paint
        }
    });
    for (int round = 0; round < 20; ++round) {
        plug.openEditor(nullptr);
        ASSERT_TRUE(plug.editorOpen);
        pumpMessages(10);
        plug.closeEditor(); // the editor goes only once no control change is inside it
        ASSERT_FALSE(plug.editorOpen);
        ASSERT_EQ(plug.genericEditor, nullptr);
    }
    stop.store(true);
    midi.join();
    EXPECT_GT(sent.load(), 20);
    EXPECT_EQ(editorClassUsers, 0);
}

TEST_F(GenericEditorTest, TheWindowProcedureIsTheEditorsWhileItIsOpen) {
    const float values[kParams] = {0.0f, 0.0f, 0.0f, 0.0f};
    open(values);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC),
              reinterpret_cast<LONG_PTR>(genericEditorProc));
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(editor));
    // Unloading closes the generic editor first.
    plug.unloadPlugin();
    EXPECT_FALSE(plug.editorOpen);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(editorClassUsers, 0);
}

// What a plug-in was asked for its rows since the log was reset: the parameter index of every
// getParameter call and of every call for a row's texts (label, value text, name).
struct RowQuestions {
    std::vector<int> values;
    std::vector<int> labels, displays, names;
    std::vector<int> setParameters;
    int others = 0; // any other call
};

RowQuestions rowQuestions(const RecorderControl& block) {
    RowQuestions asked;
    for (int i = 0; i < block.callCount; ++i) {
        const RecorderCall& call = block.calls[i];
        if (call.kind == kRecordGetParameter)
            asked.values.push_back(call.index);
        else if (call.kind == kRecordSetParameter)
            asked.setParameters.push_back(call.index);
        else if (call.kind == kRecordDispatcher && call.opcode == effGetParamLabel)
            asked.labels.push_back(call.index);
        else if (call.kind == kRecordDispatcher && call.opcode == effGetParamDisplay)
            asked.displays.push_back(call.index);
        else if (call.kind == kRecordDispatcher && call.opcode == effGetParamName)
            asked.names.push_back(call.index);
        else
            ++asked.others;
    }
    return asked;
}

std::vector<int> rowsFrom(int first, int last) {
    std::vector<int> rows;
    for (int i = first; i < last; ++i)
        rows.push_back(i);
    return rows;
}

// The rows of an editor window's client area that lie on the screen.
std::pair<int, int> rowsOnTheScreen(HWND window) {
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    const int screenTop = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int screenBottom = screenTop + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    const int first = origin.y < screenTop ? (screenTop - origin.y) / 20 : 0;
    return {first, (screenBottom - origin.y + 19) / 20};
}

// A plug-in may have a hundred thousand parameters: the editor opens asking it for the rows on
// the screen only, a drag asks for the dragged row's value text only, and rows that come into
// view are asked for then, each once. Counted in the plug-in's call log, which would overflow
// many times over if every row were asked.
TEST(GenericEditorOfAHundredThousandParameters, AsksThePluginForTheRowsInViewOnly) {
    EditorTestEnvironment environment;
    RecorderFixture recorder("recorder");
    ASSERT_NE(recorder.block, nullptr);
    constexpr int kMany = 100000;
    recorder.block->numParams = kMany;
    VstPlug plug{environment.services_.set, environment.windows};
    ASSERT_NE(plug.loadPlugin(recorder.path.c_str()), 0);
    ASSERT_EQ(plug.getNumParams(), kMany);
    recorder.block->parameters[2] = 0.5f;
    recorder.resetLog();

    plug.openEditor(nullptr);
    ASSERT_TRUE(plug.editorOpen);
    GenericEditor* editor = GenericEditor::fromView(plug.genericEditor);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->paramCount, kMany);
    HWND window = plug.editorWindow->window;
    const auto [first, last] = rowsOnTheScreen(window);
    ASSERT_EQ(first, 0);
    ASSERT_GT(last, 10);
    ASSERT_LT(last, 200);
    EXPECT_EQ(recorder.block->overflowed, 0);
    RowQuestions asked = rowQuestions(*recorder.block);
    EXPECT_EQ(asked.values, rowsFrom(0, last));
    EXPECT_EQ(asked.labels, rowsFrom(0, last));
    EXPECT_EQ(asked.displays, rowsFrom(0, last));
    EXPECT_EQ(asked.names, rowsFrom(0, last));
    EXPECT_EQ(asked.others, 0);
    EXPECT_STREQ(editor->rows.name(2), "Param 2");
    EXPECT_STREQ(editor->rows.display(2), "0.500");

    // Drawn as for any plug-in: the rows in view with their faces, texts and bars.
    pumpMessages(50);
    const Screenshot shot = captureClient(window, 20 * 8);
    shot.save("generic_editor_100000");
    ASSERT_EQ(shot.width, 240);
    ASSERT_EQ(shot.height, 160);
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(shot.at(5, 20 * row + 10), kFace) << "row " << row;
    EXPECT_EQ(shot.at(20 + 99, 40 + 14), kBar);   // row 2's bar: 100 pixels
    EXPECT_EQ(shot.at(20 + 101, 40 + 14), kFace); // and no further

    // A drag on row 2: ten small moves of 4 pixels, each painted.
    recorder.resetLog();
    POINT press = {60, 2 * 20 + 10};
    ClientToScreen(window, &press);
    SetCursorPos(press.x, press.y);
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 2 * 20 + 10));
    for (int step = 1; step <= 10; ++step) {
        SetCursorPos(press.x + 4 * step, press.y);
        SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(60 + 4 * step, 50));
        pumpMessages(10);
    }
    SendMessageA(window, WM_LBUTTONUP, 0, 0);
    pumpMessages(20);
    asked = rowQuestions(*recorder.block);
    EXPECT_TRUE(asked.values.empty());
    EXPECT_TRUE(asked.labels.empty());
    EXPECT_TRUE(asked.names.empty());
    // Each move sets the value (the cursor's own move message as well, with no distance) and
    // asks for the dragged row's value text; nothing else.
    EXPECT_GE(asked.setParameters.size(), 10u);
    EXPECT_EQ(asked.setParameters, std::vector<int>(asked.setParameters.size(), 2));
    EXPECT_EQ(asked.displays, asked.setParameters);
    EXPECT_EQ(asked.others, 0);
    EXPECT_FLOAT_EQ(plug.getParameter(2), 0.7f);

    // Moved up by two thousand pixels: the rows now on the screen are asked for, once each.
    RECT outer;
    GetWindowRect(window, &outer);
    SetWindowPos(window, nullptr, outer.left, outer.top - 2000, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    recorder.resetLog();
    pumpMessages(50);
    const auto [movedFirst, movedLast] = rowsOnTheScreen(window);
    ASSERT_GT(movedFirst, 90);
    asked = rowQuestions(*recorder.block);
    const std::vector<int> newRows = rowsFrom(last > movedFirst ? last : movedFirst, movedLast);
    EXPECT_EQ(asked.values, newRows);
    EXPECT_EQ(asked.names, newRows);
    EXPECT_TRUE(editor->rows.holds(movedLast - 1));
    EXPECT_FALSE(editor->rows.holds(movedLast));

    plug.closeEditor();
    EXPECT_FALSE(IsWindow(window));
    plug.unloadPlugin();
}

TEST(GenericEditorForTheSynth, ShowsOneRowPerParameterWithThePluginsTexts) {
    EditorTestEnvironment environment;
    VstPlug plug{environment.services_.set, environment.windows};
    ASSERT_NE(plug.loadPlugin(demoPluginPath("ZarnSynth").c_str()), 0);
    AEffect* effect = plug.effect.load();
    ASSERT_FALSE(effect->flags & effFlagsHasEditor);
    const int count = plug.getNumParams();
    ASSERT_GT(count, 0);
    plug.openEditor(nullptr);
    ASSERT_TRUE(plug.editorOpen);
    GenericEditor* editor = GenericEditor::fromView(plug.genericEditor);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->paramCount, count);
    for (int i = 0; i < count; ++i) {
        char name[32] = "";
        plug.getParameterName(i, name);
        EXPECT_STREQ(editor->rows.name(i), name) << "row " << i;
        EXPECT_NE(editor->rows.name(i)[0], '\0') << "row " << i;
        EXPECT_FLOAT_EQ(editor->rows.value(i), plug.getParameter(i)) << "row " << i;
    }
    HWND window = plug.editorWindow->window;
    pumpMessages();
    const Screenshot shot = captureClient(window);
    shot.save("generic_editor_zarnsynth");
    EXPECT_EQ(shot.width, 240);
    EXPECT_EQ(shot.height, 20 * count);
    for (int row = 0; row < count; ++row) // every row is drawn: its frame and its face
        EXPECT_EQ(shot.at(5, 20 * row + 10), kFace) << "row " << row;
    plug.closeEditor();
}

} // namespace
