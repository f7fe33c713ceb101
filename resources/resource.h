// Resource ids of the program's own module: the dialog templates and their controls.
// Shared by the .rc file, the window procedures and the tests that check the templates.
#pragma once

#define IDD_RACK 134
#define IDD_SLOT 135

// Rack window (template 134).
#define IDC_MIDI_LIST 1000
#define IDC_MESSAGES 1001
#define IDC_MUTE_0 1004
#define IDC_MUTE_1 1005
#define IDC_MUTE_2 1006
#define IDC_MUTE_3 1007
#define IDC_SETUP_LOAD 1009
#define IDC_SETUP_SAVE 1010
#define IDC_CLEAR 1011
#define IDC_OUTPUT_PAIR_1 1020
#define IDC_OUTPUT_PAIR_2 1021
#define IDC_INPUT_PAIR_0 1023
#define IDC_INPUT_PAIR_1 1025
#define IDC_INPUT_PAIR_2 1026
#define IDC_OUTPUT_PAIR_3 1027
#define IDC_INPUT_PAIR_3 1030
#define IDC_OUTPUT_PAIR_0 1033
#define IDC_DRIVER_LIST 1042
#define IDC_CONTROL_PANEL 1043
#define IDC_START_STOP 1044
#define IDC_MIDI_GROUP 1051

// Slot panel (template 135).
#define IDC_SLOT_MIDI 1012
#define IDC_LOAD_PLUG 1046
#define IDC_EDIT 1047
#define IDC_PROGRAMS 1049
#define IDC_LOAD_FXP 1050
#define IDC_LOAD_FXB 1051
#define IDC_SAVE_FXP 1052
#define IDC_SAVE_FXB 1053
#define IDC_BYPASS 1054

// Live control windows: "Scenes" (140), "MIDI Controls" (141), "Rack load" (142) and the
// slot's "Key zone" dialog (143).
#define IDD_SCENES 140
#define IDD_MIDI_CONTROLS 141
#define IDD_RACK_LOAD 142
#define IDD_KEY_ZONE 143

#define IDC_SCENE_LIST 1100
#define IDC_SCENE_NAME 1101
#define IDC_SCENE_STORE 1102
#define IDC_SCENE_RECALL 1103
#define IDC_SCENE_RENAME 1104
#define IDC_SCENE_DELETE 1105
#define IDC_SCENE_CONTROL 1106

#define IDC_BINDING_LIST 1110
#define IDC_BINDING_MIN 1111
#define IDC_BINDING_MAX 1112
#define IDC_BINDING_INVERT 1113
#define IDC_BINDING_APPLY 1114
#define IDC_BINDING_REMOVE 1115
#define IDC_LEARN_STATUS 1116
#define IDC_LEARN_CANCEL 1117

#define IDC_LOAD_LIST 1120

#define IDC_ZONE_LOW 1130
#define IDC_ZONE_HIGH 1131
#define IDC_ZONE_TRANSPOSE 1132

// The "Plug-in folders" window (150).
#define IDD_PLUGIN_FOLDERS 150
#define IDC_FOLDER_LIST 1150
#define IDC_FOLDER_ADD 1151
#define IDC_FOLDER_REMOVE 1152
#define IDC_FOLDER_UP 1153
#define IDC_FOLDER_DOWN 1154
#define IDC_FOLDER_RESCAN 1155
#define IDC_FOLDER_STATUS 1156

// The "Tempo" window (151).
#define IDD_TEMPO 151
#define IDC_TEMPO_BPM 1160
#define IDC_TEMPO_NUMERATOR 1161
#define IDC_TEMPO_DENOMINATOR 1162
#define IDC_TEMPO_APPLY 1163
#define IDC_TEMPO_ON 1164
#define IDC_TEMPO_TAP 1165
#define IDC_TEMPO_LEARN_TAP 1166
#define IDC_TEMPO_TAP_SOURCE 1167
#define IDC_TEMPO_CLOCK 1168
#define IDC_TEMPO_STATUS 1169

// The rack window's system menu commands (multiples of 16, below 0xF000).
#define IDM_SCENES 0x0100
#define IDM_MIDI_CONTROLS 0x0110
#define IDM_RACK_LOAD 0x0120
#define IDM_TEMPO 0x0130
#define IDM_PLUGIN_FOLDERS 0x0180

// The slot panel's right-click menu.
#define IDM_SLOT_KEY_ZONE 1140
#define IDM_SLOT_LEARN_BYPASS 1141
#define IDM_SLOT_LEARN_EDITOR 1142
#define IDM_SLOT_FORGET 1143
#define IDM_SLOT_OWN_PROCESS 1144
#define IDM_SLOT_RESTART 1145
